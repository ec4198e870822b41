// The find command: every hit of the Find criteria, in Find Next's order.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <tuple>

#include "catalog/catalog.h"
#include "cli/catalog_access.h"
#include "cli/catalog_directory.h"
#include "cli/command_line.h"
#include "cli/console_find_host.h"
#include "cli/hit_output.h"
#include "scan/find.h"
#include "text/path.h"

namespace ravlin::cli {

namespace {

// The options are gathered into FindCriteria as text, ComputeCriteria turns that into the form the
// search uses, and exact size bounds are put in after it. The search then runs forwards through
// ForEachFindHit with a callback, or backwards by stepping a ConsoleFindHost. Both ways hand their
// hits to one HitOutput, or just count them when there is none. A skipped catalog leads to the
// error status even if hits were found. This test is false for empty text and for a sign or a
// space.
bool AllDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The hits in the order Find Prev visits them from the first catalog, as
// the window steps with Shift+F3, until the walk comes round again.
int FindBackwards(const FindCriteria& criteria, const std::vector<std::string>& catalogs,
                  const std::vector<std::string>& files, HitOutput* output) {
    ConsoleFindHost host(catalogs);
    // Moves on to the first catalog that can be started. If there is none, start equals the
    // catalog count and the search loop is not entered.
    int32_t start = 0;
    while (start < host.CatalogCount() && !host.Start(start)) ++start;
    uint64_t hits = 0;
    // The position of the first hit, by which a completed round is recognised.
    std::tuple<int32_t, int32_t, int32_t> first;
    // Each call continues from the host's current selection, so the host carries the progress of
    // the walk.
    while (start < host.CatalogCount() && FindPrev(host, criteria)) {
        const auto at =
            std::make_tuple(host.SelectedCatalog(), host.FilesDir(), host.SelectedFile());
        // Tested before counting, so the first hit is not reported twice: hits A, B, C and then A
        // again end with a count of 3.
        if (hits > 0 && at == first) break;
        if (hits == 0) first = at;
        ++hits;
        // A null output means that only the number is wanted; the position still had to be
        // recorded above to end the walk.
        if (output == nullptr) continue;
        const int32_t file = host.SelectedFile();
        const int32_t catalog = host.SelectedCatalog();
        // A negative file index marks a hit on the directory itself.
        if (file < 0) {
            output->Directory(catalog, files[catalog], host.OpenCatalogDirs(), host.FilesDir());
        } else {
            // The selected index refers to the displayed files, so the row is taken from that
            // view.
            const Row row = host.DisplayedFiles()[file];
            output->File(catalog, files[catalog], host.OpenCatalogDirs(), host.FilesDir(),
                         Props().name(row).GetString(), FullFileSize(row),
                         static_cast<uint16_t>(Props().date(row).GetInt()));
        }
    }
    if (output != nullptr)
        output->Finish();
    else
        Out(std::to_string(hits) + "\n");
    // Skipped catalogs outrank the hits, as in the forward search.
    if (host.AnySkipped()) return kExitError;
    return hits > 0 ? kExitOk : kExitNothing;
}

// The form of the output the options ask for; --count, --json and -0 exclude each other.
HitOutput::Form OutputForm(const ParsedArgs& args) {
    // Each option present adds one, so a sum above one means a conflict.
    int chosen = 0;
    for (const char* option : {"--count", "--json", "--print0"}) chosen += args.Has(option);
    if (chosen > 1) throw CommandError("ravlin find: --count, --json and -0 cannot be combined");
    if (args.Has("--json")) return HitOutput::Form::JsonLines;
    if (args.Has("--print0")) return HitOutput::Form::NulPaths;
    // Also the answer for --count, where the caller makes no output and ignores the form.
    return HitOutput::Form::Text;
}

// The spellings are exact, including case; other text is an error.
FindType ParseFindType(const std::string& text) {
    if (text == "f" || text == "file") return FindType::kFiles;
    if (text == "d" || text == "dir" || text == "directory") return FindType::kDirectories;
    throw CommandError("ravlin find: --type takes f (files) or d (directories), not '" + text +
                       "'");
}

}  // namespace

// ComputeCriteria must run after the texts are set and before the exact bounds are applied, and
// the catalogs must be chosen before either search starts.
int RunFind(const ParsedArgs& args) {
    FindCriteria criteria;
    if (!args.positionals.empty()) criteria.nameText = args.positionals[0];
    if (args.Has("--regex")) {
        // Tested by the presence of a positional, so even an empty PATTERN conflicts with --regex.
        if (!args.positionals.empty())
            throw CommandError("ravlin find: give either a PATTERN or --regex RE, not both");
        criteria.nameText = args.Value("--regex");
        criteria.regex = true;
    }
    criteria.caseSensitive = args.Has("--case-sensitive");
    criteria.matchPath = args.Has("--path");
    if (args.Has("--type")) criteria.type = ParseFindType(args.Value("--type"));
    for (const char* option : {"--between", "--and"}) {
        if (!args.Has(option)) continue;
        const std::string text = args.Value(option);
        // Parsed only to reject a bad date early; the criteria receive the text itself.
        int32_t value;
        if (!ParseFindDate(text, &value))
            throw CommandError(std::string("ravlin find: ") + option +
                               " takes a date as yymmdd or "
                               "YYYY-MM-DD, not '" +
                               text + "'");
        (std::strcmp(option, "--between") == 0 ? criteria.betweenText : criteria.andText) = text;
    }
    // Exact bounds given with a unit; a plain number is thousands of bytes,
    // as the Find dialog reads it.
    int64_t exactLow = -1;
    int64_t exactHigh = -1;
    for (const char* option : {"--at-least", "--at-most"}) {
        if (!args.Has(option)) continue;
        const std::string text = args.Value(option);
        const bool lower = std::strcmp(option, "--at-least") == 0;
        // "500" is stored as text for ComputeCriteria, while "500k" goes through the unit parser
        // into an exact bound. Digit strings longer than 15 also go to that parser.
        if (AllDigits(text) && text.size() <= 15) {
            (lower ? criteria.atLeastText : criteria.atMostText) = text;
        } else if (!ParseSizeWithUnit(text, lower ? &exactLow : &exactHigh)) {
            throw CommandError(std::string("ravlin find: ") + option +
                               " takes a number of thousands of bytes or a size with a unit "
                               "(500k, 10M, 2G), not '" +
                               text + "'");
        }
    }
    std::vector<std::string> catalogs;
    if (args.Has("--only")) {
        catalogs = OnlyCatalogs(args);
        // Set only when --only leaves exactly one catalog; with several, the search has to go from
        // one to the next.
        criteria.onlyThisCatalog = catalogs.size() == 1;
    } else {
        catalogs = CatalogFilesOf(args);
        if (catalogs.empty()) throw CommandError(NoCatalogsMessage(args));
    }
    try {
        // Turned into a command error here so that the message can quote the expression as it was
        // typed.
        ComputeCriteria(criteria);
    } catch (const std::invalid_argument& error) {
        throw CommandError("ravlin find: --regex '" + criteria.nameText +
                           "' is not a valid regular expression: " + error.what());
    }
    // Applied after ComputeCriteria, so an exact bound replaces whatever it left in the field.
    // Each bound is set separately, so one can be exact while the other comes from text.
    if (exactLow >= 0) {
        criteria.sizeLow = exactLow;
        criteria.sizeActive = true;
    }
    if (exactHigh >= 0) {
        criteria.sizeHigh = exactHigh;
        criteria.sizeActive = true;
    }

    // Called even with --count, because the check for conflicting options is made there.
    const HitOutput::Form form = OutputForm(args);
    const bool countOnly = args.Has("--count");
    // Null when only counting; the code below tests countOnly before using it.
    const std::unique_ptr<HitOutput> output = countOnly ? nullptr : HitOutput::Make(form);
    // What the output names: the catalog's file, without the directory of
    // a catalog named by its path.
    std::vector<std::string> files;
    // Parallel to catalogs: a hit's catalog number indexes this list.
    for (const std::string& catalog : catalogs) files.push_back(SplitPath(catalog).name);
    if (args.Has("--prev")) return FindBackwards(criteria, catalogs, files, output.get());
    bool failed = false;
    // Left empty when counting, so no output is produced for the hits.
    std::function<bool(const FindHit&)> print;
    if (!countOnly) {
        print = [&](const FindHit& hit) {
            // As in the backward walk, a negative file means a directory hit. A file's name comes
            // as pointer and length, so it need not end in NUL.
            if (hit.file >= 0)
                output->File(hit.catalog, files[hit.catalog], *hit.dirs, hit.dir,
                             std::string_view(hit.name, hit.nameLength), hit.size, hit.date);
            else
                output->Directory(hit.catalog, files[hit.catalog], *hit.dirs, hit.dir);
            return true;
        };
    }
    const uint64_t hits = ForEachFindHit(criteria, catalogs, print,
                                         [&](const std::string& file, const std::string& reason) {
                                             // Runs during the search, and failed is read only
                                             // after it, so the hits from the other catalogs are
                                             // still printed.
                                             WarnSkipped(file, reason);
                                             failed = true;
                                         });
    if (countOnly)
        Out(std::to_string(hits) + "\n");
    else
        output->Finish();
    // Like grep: the hits are printed, and a script still learns that a
    // catalog could not be searched.
    if (failed) return kExitError;
    return hits > 0 ? kExitOk : kExitNothing;
}

}  // namespace ravlin::cli
