// The dupes command: prints the groups of files stored more than once
// across the chosen catalogs (scan/duplicates.h finds them), as text with
// tab-separated fields or as JSON Lines, one group per line.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/entry_record.h"
#include "cli/catalog_access.h"
#include "cli/catalog_directory.h"
#include "cli/command_line.h"
#include "scan/duplicates.h"

namespace ravlin::cli {

namespace {

// The options are checked first, then each readable catalog is handed to a DuplicateFinder, which
// is searched once after the last one is added. Report walks the resulting groups and writes them
// through a shared buffer. A catalog that cannot be read is skipped with a warning but still
// decides the exit status. The spellings accepted here are exact: the parts of --by cannot be
// reordered, and other text is an error.
DuplicateMatch ParseMatchBy(const std::string& text) {
    if (text == "name+size+date") return DuplicateMatch::kNameSizeDate;
    if (text == "name+size") return DuplicateMatch::kNameSize;
    if (text == "size") return DuplicateMatch::kSize;
    throw CommandError("ravlin dupes: --by takes name+size+date, name+size or size, not '" +
                       Shown(text) + "'");
}

// In JSON the group is one object with its copies in an array. In text each copy is a line, and an
// empty line ends the group.
void WriteGroup(const DuplicateFinder& finder, const DuplicateGroup& group, bool json,
                std::string& out) {
    if (json) {
        out += "{\"type\":\"";
        out += group.directories ? "dir" : "file";
        out += "\",\"size\":" + std::to_string(group.size) +
               ",\"copies\":" + std::to_string(group.count) +
               ",\"extra_bytes\":" + std::to_string(group.extra) + ",\"entries\":[";
    }
    for (uint32_t i = 0; i < group.count; ++i) {
        const DuplicateCopy copy = finder.Copy(group, i);
        const std::string path = finder.CopyPath(copy);
        const EntryRecord entry{finder.CatalogName(copy.catalog),
                                path,
                                copy.name,
                                group.directories ? EntryType::Directory : EntryType::File,
                                copy.size,
                                copy.date};
        if (json) {
            // Commas go between the entries. The line end must go too, or the group would be
            // spread over several lines.
            if (i > 0) out += ',';
            AppendJsonRecord(entry, out);
            out.pop_back();  // the record's line end
            continue;
        }
        // Asked for each copy, since the copies in a group may come from catalogs with different
        // separators.
        const bool backslash = PathSeparator(finder.CatalogDirs(copy.catalog)) == '\\';
        out += ShownField(entry.catalog);
        out += '\t';
        out += ShownField(entry.path, backslash);
        out += '\t';
        // The record's size is optional, but it was filled from the copy above, so there is a
        // value to read.
        out += std::to_string(*entry.size);
        out += '\t';
        out += IsoDate(entry.date);
        out += '\n';
    }
    out += json ? "]}\n" : "\n";
}

// Writes the groups, largest first; returns their number.
uint64_t Report(const DuplicateFinder& finder, bool json, bool summary) {
    // Emptied only after a whole group, so it can pass 65536 bytes when a group is long.
    std::string out;
    uint64_t copies = 0;
    uint64_t extra = 0;
    for (const DuplicateGroup& group : finder.Groups()) {
        WriteGroup(finder, group, json, out);
        copies += group.count;
        extra += group.extra;
        if (out.size() >= 1 << 16) {
            Out(out);
            out.clear();
        }
    }
    const std::size_t groups = finder.Groups().size();
    // The singular is used for exactly one group: "1 group, 2 copies".
    if (summary) {
        out += std::to_string(groups) + (groups == 1 ? " group, " : " groups, ") +
               std::to_string(copies) + " copies, " + std::to_string(extra) +
               " bytes in the extra copies (names, sizes and dates compared as asked; the "
               "contents were not compared)\n";
    }
    Out(out);
    return groups;
}

}  // namespace

// The options are parsed before a catalog is opened, so a mistyped value fails at once.
int RunDupes(const ParsedArgs& args) {
    const DuplicateMatch by =
        args.Has("--by") ? ParseMatchBy(args.Value("--by")) : DuplicateMatch::kNameSizeDate;
    // Stays zero when the option is absent.
    uint64_t atLeast = 0;
    if (args.Has("--at-least")) {
        const std::string text = args.Value("--at-least");
        int64_t bytes = 0;
        // With at most 15 digits the value times 1000 stays below 10^18 and fits in 64 bits; "12"
        // becomes 12000. Longer digit strings go to the unit parser instead.
        const bool digits = !text.empty() && text.size() <= 15 &&
                            text.find_first_not_of("0123456789") == std::string::npos;
        if (digits)
            atLeast = std::stoull(text) * 1000;
        else if (ParseSizeWithUnit(text, &bytes))
            atLeast = static_cast<uint64_t>(bytes);
        else
            throw CommandError(
                "ravlin dupes: --at-least takes a number of thousands of bytes or a size with a "
                "unit (500k, 10M, 2G), not '" +
                Shown(text) + "'");
    }
    std::vector<std::string> catalogs;
    if (args.Has("--only")) {
        catalogs = OnlyCatalogs(args);
    } else {
        catalogs = CatalogFilesOf(args);
        // Having no catalogs at all is an error, not an empty result.
        if (catalogs.empty()) throw CommandError(NoCatalogsMessage(args));
    }
    DuplicateFinder finder(by, atLeast);
    bool failed = false;
    try {
        for (const std::string& file : catalogs) {
            // The inner try covers reading alone. A DuplicateLimitError from Add or Find reaches
            // the outer handler and ends the command.
            CatalogViews views;
            try {
                views = ReadCatalogViews(file);
            } catch (const std::exception& error) {
                WarnSkipped(file, error.what());
                failed = true;
                continue;
            }
            finder.Add(file, std::move(views));
        }
        // Runs after the loop, because copies may lie in different catalogs.
        finder.Find();
    } catch (const DuplicateLimitError& error) {
        throw CommandError("ravlin dupes: " + Shown(error.what()));
    }
    const bool json = args.Has("--json");
    // The summary appears only for text on a terminal, so piped output and JSON consist of groups
    // alone.
    const uint64_t groups = Report(finder, json, !json && ::isatty(STDOUT_FILENO));
    // Comes before the group count: groups may have been printed, yet the result is incomplete.
    if (failed) return kExitError;
    return groups > 0 ? kExitOk : kExitNothing;
}

}  // namespace ravlin::cli
