// export_floor: the least work `ravlin export` can do, as its yardstick:
// the rows of a catalog held in plain vectors, written with the same
// formatting (sizes, dates, names, the title and the directory lines) in
// the same order, through the same 64 KiB buffer of text.
//
//   export_floor flat CATALOG.rvc FLAT    reads a catalog once and saves its
//                                         rows in listing order as a flat file
//   export_floor write FLAT OUT           reads the flat file into vectors and
//                                         writes the listing to OUT
//
// Only the second step is the floor: time it (and its peak memory) beside
// `ravlin export -o OUT` of the same catalog; its output is byte for byte
// the same. Exit status 1 on any error.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/display_format.h"
#include "catalog/export.h"
#include "catalog/number64.h"
#include "platform/posix/names.h"

namespace {

using namespace ravlin;

// The rows of a catalog in listing order.
struct Listing {
    std::string title;
    std::vector<std::string> paths;    // one per directory
    std::vector<uint32_t> fileCounts;  // one per directory
    std::vector<uint64_t> sizes;       // one per file, directory after directory
    std::vector<uint16_t> dates;       // one per file
    std::vector<uint32_t> nameEnds;    // one per file: where its name ends in `names`
    std::string names;
};

void PutNumber(std::FILE* out, uint64_t value) {
    std::fwrite(&value, sizeof value, 1, out);
}

void PutText(std::FILE* out, const std::string& text) {
    PutNumber(out, text.size());
    std::fwrite(text.data(), 1, text.size(), out);
}

int MakeFlat(const char* catalogPath, const char* flatPath) {
    std::string path = catalogPath;
    std::string directory = ".";
    if (auto slash = path.rfind('/'); slash != std::string::npos) {
        directory = path.substr(0, slash);
        path = path.substr(slash + 1);
    }
    OpenCatalog catalog(path, directory);
    const CatalogProperties& p = Props();
    std::FILE* out = std::fopen(flatPath, "wb");
    if (out == nullptr) return 1;
    PutText(out, catalog.Title());
    ForEachDirectoryInListingOrder(catalog, [&](int32_t d) {
        const View files = p.files(catalog.Dirs()[d]).GetView();
        PutText(out, catalog.DirectoryPath(d));
        PutNumber(out, static_cast<uint64_t>(files.GetSize()));
        for (int32_t f = 0; f < files.GetSize(); ++f) {
            PutNumber(out, FullFileSize(files[f]));
            PutNumber(out, static_cast<uint16_t>(p.date(files[f]).GetInt()));
            PutText(out, p.name(files[f]).GetString());
        }
        return true;
    });
    return std::fclose(out) == 0 ? 0 : 1;
}

bool ReadFlat(const char* flatPath, Listing& listing) {
    std::FILE* in = std::fopen(flatPath, "rb");
    if (in == nullptr) return false;
    std::string bytes;
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        bytes.append(buffer, n);
    std::fclose(in);
    std::size_t at = 0;
    auto number = [&] {
        uint64_t value = 0;
        std::memcpy(&value, bytes.data() + at, sizeof value);
        at += sizeof value;
        return value;
    };
    auto text = [&] {
        std::size_t n = number();
        std::string value = bytes.substr(at, n);
        at += n;
        return value;
    };
    listing.title = text();
    while (at < bytes.size()) {
        listing.paths.push_back(text());
        uint64_t count = number();
        listing.fileCounts.push_back(static_cast<uint32_t>(count));
        for (uint64_t f = 0; f < count; ++f) {
            listing.sizes.push_back(number());
            listing.dates.push_back(static_cast<uint16_t>(number()));
            std::size_t n = number();
            listing.names.append(bytes, at, n);
            at += n;
            listing.nameEnds.push_back(static_cast<uint32_t>(listing.names.size()));
        }
    }
    return true;
}

// As the export writes a size: right-aligned in 13 characters.
std::string SizeField(uint64_t size) {
    std::string text = FormatNumber64(size, 3, false);
    const std::size_t start = text.find_first_not_of(' ');
    text.erase(0, start == std::string::npos ? text.size() - 1 : start);
    if (text.size() < 13) text.insert(0, 13 - text.size(), ' ');
    return text;
}

int Write(const char* flatPath, const char* outPath) {
    ReadIntlSettings();
    Listing listing;
    if (!ReadFlat(flatPath, listing)) return 1;
    std::FILE* out = std::fopen(outPath, "wb");
    if (out == nullptr) return 1;
    std::string text = EscapeControlBytes(listing.title);
    bool ok = true;
    auto flush = [&] {
        if (!text.empty() && std::fwrite(text.data(), 1, text.size(), out) != text.size())
            ok = false;
        text.clear();
    };
    std::size_t file = 0;
    uint32_t nameStart = 0;
    for (std::size_t d = 0; d < listing.paths.size(); ++d) {
        text += "\n\n ";
        text += NameForTextLine(listing.paths[d]);
        text += "\n";
        for (uint32_t f = 0; f < listing.fileCounts[d]; ++f, ++file) {
            text += "\n ";
            text += SizeField(listing.sizes[file]);
            text += "  ";
            text += FormatDate(listing.dates[file]);
            text += "  ";
            uint32_t nameEnd = listing.nameEnds[file];
            text += NameForTextLine(
                std::string_view(listing.names).substr(nameStart, nameEnd - nameStart));
            nameStart = nameEnd;
            if (text.size() > 65536) flush();
        }
    }
    text += "\n\nDone.\n";
    flush();
    if (std::fclose(out) != 0) ok = false;
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "flat") == 0) return MakeFlat(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "write") == 0) return Write(argv[2], argv[3]);
    std::fprintf(stderr, "usage: export_floor flat CATALOG.rvc FLAT | write FLAT OUT\n");
    return 1;
}
