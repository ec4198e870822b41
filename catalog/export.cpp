// The text listing of a catalog. See export.h.
#include "catalog/export.h"

#include <cerrno>
#include <vector>

#include "catalog/display_format.h"
#include "catalog/number64.h"
#include "platform/posix/names.h"

namespace ravlin {

namespace {

// The size right-aligned in 13 characters (whole when wider).
std::string SizeField(uint64_t size) {
    std::string text = FormatNumber64(size, 3, false);
    const std::size_t start = text.find_first_not_of(' ');
    // The formatter's blanks pad for a proportional font, so they are dropped and the column is
    // counted in characters below. A text of blanks alone would keep its last one.
    text.erase(0, start == std::string::npos ? text.size() - 1 : start);
    // With commas, 1,234 has five characters and gets eight blanks, while 9,999,999,999 has
    // exactly 13 and gets none.
    if (text.size() < 13) text.insert(0, 13 - text.size(), ' ');
    return text;
}

}  // namespace

void ForEachDirectoryInListingOrder(const OpenCatalog& catalog,
                                    const std::function<bool(int32_t)>& visit) {
    if (catalog.Dirs().GetSize() == 0) return;
    // The work list holds the directories still to visit, the next one last.
    std::vector<int32_t> work{0};
    while (!work.empty()) {
        const int32_t d = work.back();
        work.pop_back();
        if (!visit(d)) return;
        const std::span<const int32_t> children = catalog.ChildDirectories(d);
        // Pushed in reverse because the back is taken first: children 4 and 7 go in as 7, 4, so 4
        // and its whole subtree are visited before 7.
        work.insert(work.end(), children.rbegin(), children.rend());
    }
}

bool WriteListing(const OpenCatalog& catalog, const std::string& title, std::FILE* out) {
    const CatalogProperties& p = Props();
    const View& dirs = catalog.Dirs();
    std::string text = EscapeControlBytes(title);
    bool ok = true;
    auto flush = [&] {
        if (!text.empty() && std::fwrite(text.data(), 1, text.size(), out) != text.size())
            ok = false;
        text.clear();
    };
    ForEachDirectoryInListingOrder(catalog, [&](int32_t d) {
        text += "\n\n ";
        text += NameForTextLine(catalog.DirectoryPath(d));
        text += "\n";
        const View files = p.files(dirs[d]).GetView();
        const int32_t count = files.GetSize();
        for (int32_t f = 0; f < count; ++f) {
            const Row file = files[f];
            text += "\n ";
            text += SizeField(FullFileSize(file));
            text += "  ";
            text += FormatDate(static_cast<uint16_t>(p.date(file).GetInt()));
            text += "  ";
            text += NameForTextLine(p.name(file).GetString());
            // Checked per file, so one huge directory cannot grow the buffer far past 64 KB.
            if (text.size() > 65536) flush();
        }
        // After a failed write the current directory is still formatted to its end, then this
        // stops the walk.
        return ok;
    });
    text += "\n\nDone.\n";
    flush();
    // Data may still sit in the stdio buffer, so a full disk can first show here.
    if (std::fflush(out) != 0) ok = false;
    return ok && !std::ferror(out);
}

}  // namespace ravlin
