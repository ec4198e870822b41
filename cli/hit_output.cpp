// The three forms of find's output. See hit_output.h.
#include "cli/hit_output.h"

#include "catalog/catalog.h"
#include "catalog/entry_record.h"
#include "cli/command_line.h"

namespace ravlin::cli {

namespace {

// catalog TAB path TAB size TAB date, the path being the directory's path
// and the file's name; a directory hit has neither size nor date.
class TextHits : public HitOutput {
  protected:
    // Makes PlaceOf prepare the shown forms of the catalog and path, which the writers below
    // append as they are.
    bool WantsShownText() const override { return true; }
    void WriteFile(const Place& place, std::string_view name, uint64_t size,
                   uint16_t date) override {
        out_ += place.catalogShown;
        out_ += '\t';
        // Already in shown form from PlaceOf, so only the name is converted for each hit. Nothing
        // is put between the two: the directory path has to end in its separator.
        out_ += place.pathShown;
        out_ += ShownField(name, place.backslashSeparates);
        out_ += '\t';
        out_ += std::to_string(size);
        out_ += '\t';
        out_ += IsoDate(date);
        out_ += '\n';
    }
    void WriteDirectory(const Place& place) override {
        out_ += place.catalogShown;
        out_ += '\t';
        out_ += place.pathShown;
        // Two tabs keep the size and date fields in place but empty, so each line has four fields.
        out_ += "\t\t\n";
    }
};

// One record per hit; a directory hit has no size and no date.
class JsonHits : public HitOutput {
  protected:
    void WriteFile(const Place& place, std::string_view name, uint64_t size,
                   uint16_t date) override {
        // Builds the full path in a reused buffer; the record also carries the bare name.
        path_.assign(place.path).append(name);
        AppendJsonRecord({place.catalogName, path_, name, EntryType::File, size, date}, out_);
    }
    void WriteDirectory(const Place& place) override {
        // The size is absent rather than zero, which keeps a directory apart from an empty file.
        AppendJsonRecord(
            {place.catalogName, place.path, place.name, EntryType::Directory, std::nullopt, 0},
            out_);
    }

  private:
    std::string path_;
};

// The raw bytes of each full path, each ended by NUL.
class NulPathHits : public HitOutput {
  protected:
    // Nothing is escaped or converted, and the size and date are ignored.
    void WriteFile(const Place& place, std::string_view name, uint64_t, uint16_t) override {
        out_ += place.path;
        out_ += name;
        // Appended as a single char; as a string literal it would end at once and add nothing.
        out_ += '\0';
    }
    void WriteDirectory(const Place& place) override {
        out_ += place.path;
        out_ += '\0';
    }
};

}  // namespace

// Text leaves the switch and takes the last return, so a value outside the cases would also give
// text.
std::unique_ptr<HitOutput> HitOutput::Make(Form form) {
    switch (form) {
        case Form::JsonLines:
            return std::make_unique<JsonHits>();
        case Form::NulPaths:
            return std::make_unique<NulPathHits>();
        case Form::Text:
            break;
    }
    return std::make_unique<TextHits>();
}

// Remembers the last catalog and directory, so a run of hits in one directory builds its path
// once. The result refers to the single stored place and changes with the next call.
const HitOutput::Place& HitOutput::PlaceOf(int32_t catalog, const std::string& catalogFile,
                                           const View& dirs, int32_t dir) {
    if (catalog != catalog_) {
        catalog_ = catalog;
        // Directory numbers start again in each catalog: after directory 5 of one catalog,
        // directory 5 of the next would otherwise keep the old path.
        dir_ = -1;
        place_.catalogName = CatalogBaseName(catalogFile);
        place_.backslashSeparates = PathSeparator(dirs) == '\\';
        // Converted only for forms that ask for it; the others do not read this field.
        if (WantsShownText()) place_.catalogShown = ShownField(place_.catalogName);
    }
    if (dir != dir_) {
        dir_ = dir;
        place_.path = DirectoryPath(dirs, dir);
        place_.name = Props().name(dirs[dir]).GetString();
        if (WantsShownText()) place_.pathShown = ShownField(place_.path, place_.backslashSeparates);
    }
    return place_;
}

// The place is brought up to date before the writer runs, and the buffer is tested after it, so a
// hit is not split between two writes.
void HitOutput::File(int32_t catalog, const std::string& catalogFile, const View& dirs, int32_t dir,
                     std::string_view name, uint64_t size, uint16_t date) {
    WriteFile(PlaceOf(catalog, catalogFile, dirs, dir), name, size, date);
    FlushIfFull();
}

void HitOutput::Directory(int32_t catalog, const std::string& catalogFile, const View& dirs,
                          int32_t dir) {
    WriteDirectory(PlaceOf(catalog, catalogFile, dirs, dir));
    FlushIfFull();
}

void HitOutput::FlushIfFull() {
    // Writes out once 65536 bytes have gathered, which bounds the memory for long results.
    if (out_.size() >= 1 << 16) Finish();
}

// Must also be called after the last hit, or the text still below the limit would be lost. The
// buffer is empty afterwards and can be filled again.
void HitOutput::Finish() {
    Out(out_);
    out_.clear();
}

}  // namespace ravlin::cli
