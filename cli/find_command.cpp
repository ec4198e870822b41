// The find command: every hit of the Find criteria, in Find Next's order.
#include <cstdio>
#include <cstring>
#include <functional>
#include <tuple>

#include "catalog/catalog.h"
#include "cli/catalog_access.h"
#include "cli/command_line.h"
#include "cli/console_find_host.h"
#include "platform/posix/names.h"
#include "scan/find.h"

namespace ravlin::cli {

namespace {

bool AllDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string IsoDate(uint16_t date) {
    if (date == 0) return std::string();
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", (date >> 9) + 1980, (date >> 5) & 15,
                  date & 31);
    return text;
}

std::string HitLine(const std::string& catalogFile, const View& dirs, int32_t dir,
                    const std::string* name, uint64_t size, uint16_t date) {
    std::string line = Shown(CatalogBaseName(catalogFile)) + "\t" + Shown(DirectoryPath(dirs, dir));
    if (name == nullptr) return line + "\t\t\n";
    return line + NameForTextLine(*name) + "\t" + std::to_string(size) + "\t" + IsoDate(date) +
           "\n";
}

// The hits in the order Find Prev visits them from the first catalog, as
// the window steps with Shift+F3, until the walk comes round again.
int FindBackwards(const FindCriteria& criteria, const std::vector<std::string>& catalogs,
                  bool countOnly) {
    ConsoleFindHost host(catalogs);
    int32_t start = 0;
    while (start < host.CatalogCount() && !host.Start(start)) ++start;
    uint64_t hits = 0;
    std::string out;
    std::tuple<int32_t, int32_t, int32_t> first;
    while (start < host.CatalogCount() && FindPrev(host, criteria)) {
        const auto at =
            std::make_tuple(host.SelectedCatalog(), host.FilesDir(), host.SelectedFile());
        if (hits > 0 && at == first) break;
        if (hits == 0) first = at;
        ++hits;
        if (countOnly) continue;
        const int32_t file = host.SelectedFile();
        const std::string catalog = host.CatalogItem(host.SelectedCatalog());
        if (file < 0) {
            out += HitLine(catalog, host.Dirs(), host.FilesDir(), nullptr, 0, 0);
        } else {
            const Row row = host.Displayed()[file];
            const std::string name = Props().name(row).GetString();
            out += HitLine(catalog, host.Dirs(), host.FilesDir(), &name, FullFileSize(row),
                           static_cast<uint16_t>(Props().date(row).GetInt()));
        }
        if (out.size() >= 1 << 16) {
            Out(out);
            out.clear();
        }
    }
    Out(countOnly ? std::to_string(hits) + "\n" : out);
    return hits > 0 ? kExitOk : kExitNothing;
}

}  // namespace

int RunFind(const ParsedArgs& args) {
    FindCriteria criteria;
    if (!args.positionals.empty()) criteria.nameText = args.positionals[0];
    for (const char* option : {"--between", "--and"}) {
        if (!args.Has(option)) continue;
        const std::string text = args.Value(option);
        int32_t value;
        if (!ParseFindDate(text, &value))
            throw CommandError(std::string("ravlin find: ") + option +
                               " takes a date as yymmdd or "
                               "YYYY-MM-DD, not '" +
                               text + "'");
        (std::strcmp(option, "--between") == 0 ? criteria.betweenText : criteria.andText) = text;
    }
    for (const char* option : {"--at-least", "--at-most"}) {
        if (!args.Has(option)) continue;
        const std::string text = args.Value(option);
        if (!AllDigits(text) || text.size() > 15)
            throw CommandError(std::string("ravlin find: ") + option +
                               " takes a number of thousands of bytes, not '" + text + "'");
        (std::strcmp(option, "--at-least") == 0 ? criteria.atLeastText : criteria.atMostText) =
            text;
    }
    std::vector<std::string> catalogs;
    if (args.Has("--only")) {
        catalogs.push_back(ExistingCatalogFile(args.Value("--only")));
        criteria.onlyThisCatalog = true;
    } else {
        catalogs = ListCatalogFiles();
    }
    ComputeCriteria(criteria);

    const bool countOnly = args.Has("--count");
    if (args.Has("--prev")) return FindBackwards(criteria, catalogs, countOnly);
    bool failed = false;
    std::string out;
    int32_t lastCatalog = -1;
    int32_t lastDir = -1;
    std::string catalogText;
    std::string dirText;
    std::function<bool(const FindHit&)> print;
    if (!countOnly) {
        print = [&](const FindHit& hit) {
            if (hit.catalog != lastCatalog) {
                catalogText = Shown(CatalogBaseName(catalogs[hit.catalog]));
                lastCatalog = hit.catalog;
                lastDir = -1;
            }
            if (hit.dir != lastDir) {
                dirText = Shown(DirectoryPath(*hit.dirs, hit.dir));
                lastDir = hit.dir;
            }
            out += catalogText;
            out += '\t';
            out += dirText;
            if (hit.file >= 0) {
                out += NameForTextLine(std::string_view(hit.name, hit.nameLength));
                out += '\t';
                out += std::to_string(hit.size);
                out += '\t';
                out += IsoDate(hit.date);
            } else {
                out += "\t\t";
            }
            out += '\n';
            if (out.size() >= 1 << 16) {
                Out(out);
                out.clear();
            }
            return true;
        };
    }
    const uint64_t hits = ForEachFindHit(criteria, catalogs, print,
                                         [&](const std::string& file, const std::string& reason) {
                                             Warn(Shown(file) + " skipped: " + reason);
                                             failed = true;
                                         });
    if (countOnly) out = std::to_string(hits) + "\n";
    Out(out);
    if (failed && hits == 0) return kExitError;
    return hits > 0 ? kExitOk : kExitNothing;
}

}  // namespace ravlin::cli
