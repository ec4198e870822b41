// The find command: every hit of the Find criteria, in Find Next's order.
#include <cstdio>
#include <cstring>

#include "browser/catalog.h"
#include "cli/catalog_access.h"
#include "cli/command_line.h"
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
    bool failed = false;
    std::string out;
    int32_t lastCatalog = -1;
    int32_t lastDir = -1;
    std::string catalogText;
    std::string dirText;
    const uint64_t hits = ForEachFindHit(
        criteria, catalogs,
        [&](const FindHit& hit) {
            if (countOnly) return true;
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
        },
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
