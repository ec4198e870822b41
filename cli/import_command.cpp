// The import command: a tree that ncdu exported, read into a catalog.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "catalog/catalog.h"
#include "cli/catalog_access.h"
#include "cli/catalog_directory.h"
#include "cli/command_line.h"
#include "cli/progress.h"
#include "engine/file_exception.h"
#include "scan/catalog_writer.h"
#include "scan/ncdu_reader.h"

namespace ravlin::cli {

namespace {

// Turns an ncdu export, from a file or standard input, into a catalog file and reports what was
// read. Checks on the target come first, so a refused command never opens its input. The import
// then runs under a progress display, and its counts and volume facts feed the summary line and,
// where the catalog has an index, the index entry. Bad input and a lost race for the file name end
// in CommandError; an interruption is a warning and its own exit status.
constexpr int kExitInterrupted = 130;

// The export's descriptor, closed at the end (standard input is left open).
class InputFile {
  public:
    // A failed open throws from the constructor, so the destructor doesn't run and there is no
    // descriptor to close.
    explicit InputFile(const std::string& path) : standardInput_(path == "-") {
        if (standardInput_) {
            descriptor_ = STDIN_FILENO;
            return;
        }
        descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor_ < 0)
            throw CommandError("cannot read " + Shown(path) + ": " + std::strerror(errno) +
                               "; nothing was written");
    }
    ~InputFile() {
        if (!standardInput_ && descriptor_ >= 0) ::close(descriptor_);
    }
    // A copy would close the same descriptor a second time.
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    int Descriptor() const { return descriptor_; }

  private:
    bool standardInput_;
    int descriptor_ = -1;
};

}  // namespace

int RunImport(const ParsedArgs& args) {
    const std::string& path = args.positionals[1];  // already absolute, or "-"
    const std::string shownInput = path == "-" ? std::string("standard input") : Shown(path);
    bool existing = false;
    const CatalogRef ref = CatalogToWrite(args, args.positionals[0], &existing);
    // An import never takes the place of a scan unless asked to.
    if (existing && !args.Has("--force"))
        throw CommandError(ref.Shown() +
                           " already exists; it was kept as it was (--force replaces it)");
    // Worded before the import starts, since a failed or interrupted run must say what became of
    // the target: with --force on an existing catalog it was kept, otherwise nothing was written.
    const std::string kept =
        existing ? ref.Shown() + " was kept as it was" : std::string("nothing was written");

    // Declared before the source that reads from its descriptor, so it is closed after the source
    // is gone.
    InputFile input(path);
    DescriptorSource source(input.Descriptor());
    ScanCounts counts;
    View info;
    {
        ConsoleProgress progress;
        bool written = false;
        try {
            // Without --force the import makes a new catalog and never
            // takes the place of one that another scan or import wrote
            // while this one ran.
            written = ImportNcduToCatalog(ref.fileName, source, &progress, &counts, &info,
                                          ref.directory, args.Has("--force"));
        } catch (const NcduError& error) {
            progress.Finish();
            throw CommandError(shownInput + ": " + error.what() + "; " + kept);
        } catch (const FileException& error) {
            progress.Finish();
            // Only EEXIST means that another writer took the name; other file errors go on to the
            // caller unchanged.
            if (error.osError() != EEXIST) throw;
            throw CommandError(ref.Shown() + " was written by another program while " + shownInput +
                               " was read; it was kept as it was and nothing " +
                               "was written (--force replaces it)");
        }
        progress.Finish();
        if (!written) {
            Warn("import interrupted; " + kept);
            return kExitInterrupted;
        }
    }
    Out(ref.Shown() + ": " + std::to_string(counts.directories) + " directories, " +
        std::to_string(counts.files) + " files, " + std::to_string(counts.bytes) + " bytes from " +
        shownInput + "\n");

    // The new catalog is read back for its first directory row, whose name is all the index gets
    // of the directories; with no rows the list stays empty.
    if (auto index = IndexFor(ref)) {
        std::string name = ref.Name();
        const CatalogViews views = ReadCatalogViews(ref.Path());
        View rootOnly;
        if (views.dirs.GetSize() > 0)
            rootOnly.Add(Props().name[Props().name(views.dirs[0]).GetString()]);
        (*index)->RecordWrittenCatalog(name, rootOnly, info);
        index->Commit();
    }
    return kExitOk;
}

}  // namespace ravlin::cli
