// Shared helpers of the commands. See catalog_access.h.
#include "cli/catalog_access.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cli/catalog_directory.h"
#include "cli/command_line.h"
#include "platform/posix/names.h"
#include "text/path.h"

namespace ravlin::cli {

std::string ExistingCatalogFile(const std::string& name) {
    if (const auto file = FindCatalogFile(name)) return *file;
    // The lookup has already failed here; this only picks the clearer message when a directory
    // bears the catalog's file name.
    struct stat st;
    if (name.find('/') == std::string::npos &&
        ::stat((name + kCatalogExtension).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw CommandError(Shown(name + kCatalogExtension) + " is a directory, not a catalog");
    throw CommandError("no catalog named '" + Shown(name) +
                       "' in the catalog directory (see ravlin list)");
}

// Works in two steps: strips the root from the front of path if it is there, then walks down from
// row 0, one component at a time.
int32_t ResolveDirectory(const OpenCatalog& catalog, const std::string& path) {
    const View& dirs = catalog.Dirs();
    if (dirs.GetSize() == 0) throw CommandError(Shown(catalog.FileName()) + " has no directories");
    const std::string root = Props().name(dirs[0]).GetString();
    // Under a root that starts with '/', a backslash is an ordinary character of a name; otherwise
    // both slashes separate.
    const bool backslash = root.empty() || root[0] != '/';
    std::string rest = path;
    // A full path that starts with the root, spelt exactly or, like the
    // components below it, in another letter case ("c:\windows") or as the
    // root is shown (decoded from Windows-1252).
    for (const std::string& form : {root, DecodeName(root)}) {
        // The root must end where a component ends: "/data" is taken off "/data/x" but not off
        // "/database". A root that itself ends in '/' needs no separator after it.
        if (!form.empty() && rest.size() >= form.size() &&
            MatchTypedName(form, std::string_view(rest).substr(0, form.size())) !=
                TypedMatch::none &&
            (rest.size() == form.size() || rest[form.size()] == '/' || rest[form.size()] == '\\' ||
             form.back() == '/')) {
            rest.erase(0, form.size());
            break;
        }
    }
    int32_t d = 0;
    std::size_t pos = 0;
    // The last component sets pos one past the end, which stops the loop. An empty path makes one
    // pass with an empty component and stays at the root.
    while (pos <= rest.size()) {
        std::size_t end = rest.find_first_of(backslash ? "/\\" : "/", pos);
        if (end == std::string::npos) end = rest.size();
        const std::string component = rest.substr(pos, end - pos);
        pos = end + 1;
        // Leading, doubled and trailing separators give empty components, so "/a//b/" visits a and
        // then b. ".." has no special meaning and is looked up as a name.
        if (component.empty() || component == ".") continue;
        // The name exactly, or as it is shown ("CAFÉ" for the Windows-1252
        // CAF\xC9), else in another letter case.
        int32_t found = -1;
        for (int32_t child : catalog.ChildDirectories(d)) {
            const TypedMatch match =
                MatchTypedName(Props().name(dirs[child]).GetString(), component);
            // An exact match ends the search, while the first match in another case is only kept
            // in reserve. With both "Docs" and "docs" present, "docs" finds its own whichever
            // comes first.
            if (match == TypedMatch::exact) {
                found = child;
                break;
            }
            if (found < 0 && match == TypedMatch::ignoringCase) found = child;
        }
        if (found < 0)
            throw CommandError("no directory '" + Shown(path) + "' in " +
                               Shown(catalog.FileName()));
        d = found;
    }
    return d;
}

IndexSession::IndexSession(const std::string& directory)
    : index_(std::make_unique<CatalogIndex>(directory)) {
    if (!index_->Notice().empty()) Warn(index_->Notice());
}

// A failed write is only a warning, so the command's own result stands.
void IndexSession::Commit() {
    if (index_->InMemory()) return;
    std::string why;
    if (!index_->Commit(&why))
        Warn(std::string("the catalog index ") + kIndexFileName + " was not updated: " + why);
}

std::string OnlyCatalogFile(const std::string& name) {
    const std::string file = ExistingCatalogFile(name);
    // An exact name settles it, even when others differ from it only in letter case.
    if (file == name + kCatalogExtension) return file;
    std::vector<std::string> alike;
    for (const std::string& listed : ListCatalogFiles()) {
        if (CompareNoCase(listed, name + kCatalogExtension) == 0) alike.push_back(Shown(listed));
    }
    if (alike.size() < 2) return file;
    std::string names;
    // Joins two names as "A and B" and three as "A, B and C".
    for (std::size_t i = 0; i < alike.size(); ++i)
        names += (i == 0 ? "" : i + 1 == alike.size() ? " and " : ", ") + alike[i];
    throw CommandError("'" + Shown(name) + "' could be " + names +
                       ", which differ only in letter case; name the one you mean exactly");
}

std::vector<std::string> OnlyCatalogs(const ParsedArgs& args) {
    std::vector<std::string> catalogs;
    for (const std::string& name : args.Values("--only")) {
        const std::string file = ExistingCatalog(args, name).Path();
        // Duplicates are found by the resolved path, so two spellings that lead to one file count
        // once.
        if (std::find(catalogs.begin(), catalogs.end(), file) == catalogs.end())
            catalogs.push_back(file);
    }
    // Orders by file name without the directory. The sort is stable, so equal names from different
    // directories stay in the order given.
    std::stable_sort(catalogs.begin(), catalogs.end(),
                     [](const std::string& a, const std::string& b) {
                         return CompareNoCase(SplitPath(a).name, SplitPath(b).name) < 0;
                     });
    return catalogs;
}

// Reads the whole part, an optional fraction, the unit letter and its ending, in that order.
// "1.5k" gives whole 1, fraction 5 and scale 10, so 1024 + 5 * 1024 / 10 = 1536. *bytes is set
// only on success.
bool ParseSizeWithUnit(const std::string& text, int64_t* bytes) {
    std::size_t at = 0;
    uint64_t whole = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        // Below this limit, ten times the value plus a digit up to 9 still fits in 64 bits.
        if (whole > (UINT64_MAX - 9) / 10) return false;
        whole = whole * 10 + static_cast<uint64_t>(text[at++] - '0');
    }
    if (at == 0) return false;
    uint64_t fraction = 0;
    uint64_t scale = 1;
    if (at < text.size() && text[at] == '.') {
        ++at;
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 9) {
            fraction = fraction * 10 + static_cast<uint64_t>(text[at++] - '0');
            scale *= 10;
        }
        if (at == start) return false;
    }
    // The unit is required: "100" alone is refused.
    if (at >= text.size()) return false;
    int power;
    switch (text[at]) {
        case 'k':
        case 'K':
            power = 1;
            break;
        case 'm':
        case 'M':
            power = 2;
            break;
        case 'g':
        case 'G':
            power = 3;
            break;
        case 't':
        case 'T':
            power = 4;
            break;
        default:
            return false;
    }
    // The ending is matched by case, unlike the unit letter: "10kB" and "10KiB" pass, "10kb" does
    // not.
    const std::string rest = text.substr(at + 1);
    if (!rest.empty() && rest != "B" && rest != "iB") return false;
    const uint64_t unit = uint64_t{1} << (10 * power);
    // Dividing the limit avoids a product that could overflow. For T it allows 8388607 and refuses
    // 8388608, which would be 2^63.
    if (whole > static_cast<uint64_t>(INT64_MAX) / unit) return false;
    const uint64_t value = whole * unit + fraction * unit / scale;
    if (value > static_cast<uint64_t>(INT64_MAX)) return false;
    *bytes = static_cast<int64_t>(value);
    return true;
}

}  // namespace ravlin::cli
