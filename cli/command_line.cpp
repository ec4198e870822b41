// Command table, option parsing, help texts and output helpers.
#include "cli/command_line.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/names.h"
#include "platform/posix/utf8.h"
#include "text/error_text.h"

namespace ravlin::cli {

namespace {

// Holds the table of commands and uses it for three jobs: finding a command, parsing its arguments
// and printing its help. FindCommand gives a row of the table, ParseCommandArgs checks the typed
// words against that row and fills a ParsedArgs, and DidYouMean words the hint for a mistyped
// word. The rest is output: Out and OutFlush write results to standard output, Warn writes
// messages to standard error. ShowPathAsTyped and Warn share a process-wide list of path pairs, so
// paths must be registered before the messages that name them are printed.
const OptionInfo kHelpOption{"--help", "-h", nullptr, "show this help and exit"};

// Builds the rows that parsing and help both read. The kinds in the positionals and the value
// names of options are more than help text: ResolveTypedPaths compares them with "NAME", "FILE",
// "ROOT" and "MOUNTPOINT" to decide which values are paths. Renaming one of these changes how the
// value is resolved.
std::vector<CommandInfo> BuildCommands() {
    // Options used by several commands are defined once and copied into each row, so their wording
    // stays the same in each help text. The value is kept as text by the parser; whether it is a
    // usable number is not checked there.
    const OptionInfo threads{"--threads", nullptr, "N",
                             "list directories with N threads (default: the cores, at most 16)"};
    // A null value name marks a flag: the parser then refuses "--strict=x" and stores an empty
    // text under the option's name.
    const OptionInfo strict{"--strict", nullptr, nullptr,
                            "exit with status 2 when something could not be read"};
    const OptionInfo verbose{"--verbose", nullptr, nullptr,
                             "name everything that could not be read, not just the first few"};
    const OptionInfo crossMounts{"--cross-mounts", nullptr, nullptr,
                                 "descend into file systems mounted inside the tree"};
    // Shared by scan and rescan only. import and export define their own --force, because there it
    // allows replacing something else and needs another explanation.
    const OptionInfo force{"--force", nullptr, nullptr,
                           "replace the catalog even when the scan looks like a scan of nothing "
                           "or of another root"};
    // Shared by the commands whose output is records. export does not take it and selects its JSON
    // Lines with --format instead.
    const OptionInfo json{"--json", nullptr, nullptr,
                          "print JSON Lines (one object per line) instead of text"};
    // Each row gives the name, synopsis, summary, description, required arguments, number of
    // optional arguments, options and the function to run. The parser goes by the required
    // arguments, the optional count and the options; synopsis and description are only printed. A
    // new option therefore has to be added to the option list to be accepted, and to the synopsis
    // by hand to show in the usage line. The order of the rows is the order of the command list in
    // the help.
    return {
        {"scan",
         "NAME ROOT [--cross-mounts] [--threads N] [--force] [--strict] [--verbose]",
         "scan a directory tree into the catalog NAME.rvc",
         "Scans ROOT (a directory; \"~\" and paths relative to where the command\n"
         "is typed are allowed, also with -C) into the catalog NAME.rvc of the\n"
         "catalog directory, which the first scan creates; a NAME ending in .rvc\n"
         "is the path of the catalog file instead. An existing catalog is\n"
         "replaced only once the new one is safely written; Ctrl+C stops the scan\n"
         "and keeps the old catalog. A scan of nothing (ROOT missing or not a\n"
         "directory, a whole-volume catalog whose medium is not mounted, another\n"
         "volume) does not replace an existing catalog unless --force is given:\n"
         "the reason is printed and the exit status is 2. Neither does a scan of\n"
         "another root than the one the catalog was scanned from: on a terminal\n"
         "scan asks (exit status 1 when the answer is no), otherwise it names\n"
         "both roots and the exit status is 2.\n"
         "Directories that cannot be read and entries that cannot be examined are\n"
         "counted and the first few named on standard error (all with --verbose);\n"
         "the catalog holds everything else and the exit status stays 0, or 2\n"
         "with --strict.\n"
         "A new catalog name may hold letters, digits and $%'+-@{}~`!#()&_,\n"
         "must not start with \".\" and never holds \"/\".",
         {"NAME", "ROOT"},
         0,
         {crossMounts, threads, force, strict, verbose},
         RunScan},
        {"rescan",
         "NAME [--cross-mounts] [--threads N] [--force] [--strict] [--verbose] [--diff]",
         "scan the root recorded in NAME.rvc again",
         "Scans the root recorded in the catalog NAME.rvc again and replaces the\n"
         "catalog once the new one is safely written. The same checks as for\n"
         "scan keep the old catalog when the root is gone or the medium is not\n"
         "mounted (exit status 2) unless --force is given. What cannot be read\n"
         "is reported as for scan.\n"
         "--diff then prints what changed since the old catalog as diff does\n"
         "(exit status 0 when nothing changed, 1 when something did).",
         {"NAME"},
         0,
         {crossMounts,
          threads,
          force,
          strict,
          verbose,
          {"--diff", nullptr, nullptr, "print what changed since the last scan"}},
         RunRescan},
        {"import",
         "NAME FILE [--force]",
         "read a tree that ncdu exported into the catalog NAME.rvc",
         "Reads FILE, a directory tree exported by ncdu (ncdu -o FILE, or\n"
         "ncdu -e -o FILE to keep the dates; gzip-compressed or not; - reads\n"
         "standard input), into the new catalog NAME.rvc of the catalog\n"
         "directory (a NAME ending in .rvc is the path of the catalog file). The\n"
         "catalog holds the export's directories and files with their sizes\n"
         "(ncdu's apparent size) and dates (none without -e), and the export's\n"
         "root; the volume facts are unknown and left empty. An existing\n"
         "catalog is replaced only with --force, and only once the new one is\n"
         "safely written; without --force a catalog that another program\n"
         "wrote under NAME while FILE was read is kept. A damaged or hostile\n"
         "export (cut short, wrong types, numbers beyond 64 bits, names with\n"
         "'/' or NUL bytes, a name twice in one directory, another major\n"
         "version, directories nested deeper than 4096 levels, gzip data that\n"
         "inflates more than 100 times) is refused with the byte where the\n"
         "fault lies and exit status 2; nothing is written.",
         {"NAME", "FILE"},
         0,
         {{"--force", nullptr, nullptr, "replace an existing catalog"}},
         RunImport},
        {"list",
         "[--json]",
         "list the catalogs with disk size, free space and saved-on date",
         "Lists the catalogs of the catalog directory as the catalog list shows\n"
         "them: name, disk size (blank when the catalog does not cover a whole\n"
         "volume), free space at scan time, and the date and time the catalog\n"
         "was saved; on a terminal under a header line. Refreshes the catalog\n"
         "index \"ravlin.dat\". Without catalogs it says \"no catalogs in DIR\" on\n"
         "standard error and creates nothing (exit status 0). A catalog that\n"
         "cannot be read is named on standard error and the exit status is 2; the\n"
         "others are still listed.\n"
         "With --json, one object per catalog: \"catalog\", \"disk_kilobytes\" (null\n"
         "when not shown), \"free_kilobytes\" and \"saved\" (YYYY-MM-DDTHH:MM:SS, or\n"
         "null).",
         {},
         0,
         {json},
         RunList},
        {"ls",
         "NAME [PATH] [--sort name|size|date] [--reverse] [--json]",
         "list one directory of a catalog",
         "Lists one directory of the catalog NAME (the root by default): its\n"
         "subdirectories with their totals (kilobytes, directories and files\n"
         "below, newest date), then its files with size and date; on a terminal\n"
         "each under a header line. PATH is a path below the root (\"a/b\") or a\n"
         "full path starting with the root.\n"
         "A backslash inside a name is shown as \\\\ (but the separators of a\n"
         "catalog written on Windows stay single).\n"
         "With --json, one record per subdirectory and per file (see find --help);\n"
         "a subdirectory's \"size\" and \"date\" are the bytes and the newest date\n"
         "below it, with \"kilobytes\", \"subdirs\" and \"files\" as shown.",
         {"NAME"},
         1,
         {{"--sort", nullptr, "KEY",
           "order subdirectories (by their totals) and files by name, size or date "
           "(default name)"},
          {"--reverse", nullptr, nullptr, "reverse the order"},
          json},
         RunLs},
        {"find",
         "[PATTERN] [--regex RE] [--path] [--case-sensitive] [--type f|d] [--between DATE] "
         "[--and DATE] [--at-least SIZE] [--at-most SIZE] [--only NAME]... "
         "[--count | --json | -0] [--prev]",
         "find files and directories in all catalogs",
         "Prints every file (and, with a PATTERN, every directory) that meets the\n"
         "criteria, in the order Find Next visits them from the first catalog,\n"
         "one line each: catalog, full path, size in bytes, date (YYYY-MM-DD),\n"
         "separated by tabs; a directory hit ends with the separator and has no\n"
         "size and no date. Control characters in names are shown as \\n, \\t or\n"
         "\\xNN and a backslash inside a name as \\\\; names that are not UTF-8 are\n"
         "shown decoded as Windows-1252.\n"
         "--json prints one record per hit: \"catalog\", \"path\", \"name\", \"type\"\n"
         "(\"file\" or \"dir\"), \"size\" (bytes; null for a directory) and \"date\"\n"
         "(YYYY-MM-DD or null); a text that is not UTF-8 is shown decoded, with\n"
         "its bytes in hexadecimal in \"catalog_hex\", \"path_hex\" or \"name_hex\".\n"
         "-0 prints the full paths as stored, each ended by a NUL byte.\n"
         "PATTERN matches the name ignoring the case of every letter; without *\n"
         "or ? it matches any name that contains it, with them the whole name\n"
         "(* any run of characters, ? one character). --regex RE matches the\n"
         "name against a regular expression instead (RE2 syntax, anywhere in the\n"
         "name). --path tests the pattern against the whole path instead of the\n"
         "name. DATE is yymmdd or YYYY-MM-DD. SIZE is a number of thousands of\n"
         "bytes as in the Find dialog (--at-least 1 --at-most 1: 1,000 to 1,999\n"
         "bytes), or an exact size with a unit k, M, G or T (powers of 1024:\n"
         "--at-most 10M is at most 10,485,760 bytes).\n"
         "Exit status 0 with hits, 1 without, 2 on an error or when a catalog\n"
         "could not be searched (its hits elsewhere are still printed).",
         {},
         1,
         {{"--regex", nullptr, "RE", "match names against the regular expression RE"},
          {"--path", nullptr, nullptr, "match the pattern against the whole path"},
          {"--case-sensitive", nullptr, nullptr, "respect letter case in the pattern"},
          {"--type", nullptr, "f|d", "report only files (f) or only directories (d)"},
          {"--between", nullptr, "DATE", "modified on or after DATE"},
          {"--and", nullptr, "DATE", "modified on or before DATE"},
          {"--at-least", nullptr, "SIZE", "at least SIZE (K thousand bytes, or 500k, 10M, 2G)"},
          {"--at-most", nullptr, "SIZE",
           "at most SIZE (K thousand bytes plus 999, or exactly 500k, 10M, 2G)"},
          {"--only", nullptr, "NAME", "search only the catalog NAME (may be given again)"},
          {"--count", "-c", nullptr, "print only the number of hits"},
          json,
          {"--print0", "-0", nullptr, "print only the full paths, each ended by a NUL byte"},
          {"--prev", nullptr, nullptr,
           "list the hits in the order Find Prev visits them (backwards from the first catalog)"}},
         RunFind},
        {"dupes",
         "[--only NAME]... [--at-least SIZE] [--by name+size+date|name+size|size] [--json]",
         "list files stored more than once across catalogs",
         "Lists the groups of files that appear more than once in the catalogs\n"
         "(all of them, or those that --only names), within one catalog or across\n"
         "several. Files match when their names are equal ignoring the case of\n"
         "every letter (as find compares them), their sizes are equal and their\n"
         "dates are equal; --by name+size or --by size matches on less. The\n"
         "contents of the files are not compared. A directory whose whole\n"
         "contents (the names, sizes and dates of everything below it) appear\n"
         "elsewhere is listed once as a directory group instead of file by file.\n"
         "Groups come largest first, by the bytes their extra copies hold; each\n"
         "copy is one line as find prints it (catalog, full path, size, date; a\n"
         "directory's path ends with the separator and its size is the bytes\n"
         "below it), and a blank line ends each group. On a terminal a summary\n"
         "line follows. --json prints one group per line: \"type\" (\"file\" or\n"
         "\"dir\"), \"size\" (of one copy), \"copies\", \"extra_bytes\" and\n"
         "\"entries\", the copies as find --json records. SIZE leaves out smaller\n"
         "copies, as find reads it (thousands of bytes, or 500k, 10M, 2G).\n"
         "Exit status 0 with groups, 1 without, 2 on an error or when a catalog\n"
         "could not be read (the groups of the others are still printed).",
         {},
         0,
         {{"--only", nullptr, "NAME", "look only in the catalog NAME (may be given again)"},
          {"--at-least", nullptr, "SIZE", "only copies of at least SIZE"},
          {"--by", nullptr, "KEY", "match on name+size+date (default), name+size or size"},
          json},
         RunDupes},
        {"diff",
         "OLD NEW [--json]",
         "show what changed between two catalogs",
         "Compares the catalogs OLD and NEW by path relative to each one's root,\n"
         "so two scans of one drive mounted at different places compare equal.\n"
         "Prints one line per difference, in path order: \"added\", \"removed\" or\n"
         "\"changed\", the relative path (a directory's ends with the separator),\n"
         "the size and the date (YYYY-MM-DD) of the entry; a changed file (its\n"
         "size or date differs) is followed by its old size and old date. An\n"
         "added or removed directory is one line, with the bytes below it; its\n"
         "contents are not listed. A moved file is removed and added. The last\n"
         "line counts the differences. --json prints one object per difference\n"
         "(\"change\" followed by the fields of find --json, the path relative to\n"
         "the root, and \"old_size\" and \"old_date\" for a changed file), then\n"
         "one object with the counts.\n"
         "Exit status 0 when the catalogs are equal, 1 when they differ, 2 on an\n"
         "error.",
         {"OLD", "NEW"},
         0,
         {json},
         RunDiff},
        {"export",
         "NAME [--format text|csv|jsonl|ncdu] [-o FILE] [--force]",
         "write a catalog as a text listing, CSV, JSON Lines or for ncdu",
         "Writes the listing of the catalog NAME: its title, then every directory\n"
         "depth-first with its files (size, date, name), and \"Done.\". To\n"
         "standard output unless -o FILE is given (FILE, relative to where the\n"
         "command is typed also with -C, is replaced only once it is completely\n"
         "written). A FILE that holds a catalog or the catalog index is not\n"
         "written over unless --force is given; a symbolic link is followed only\n"
         "when it and its target belong to you or to root.\n"
         "--format csv and --format jsonl write one record per directory and per\n"
         "file in the same order, with the fields of find --json (a directory's\n"
         "\"size\" and \"date\" are the bytes and the newest date below it): CSV\n"
         "with a header row, catalog_hex, path_hex and name_hex always last, and\n"
         "lines ended by CR LF; JSON Lines one object per line.\n"
         "--format ncdu writes the catalog as ncdu exports a tree (JSON, names as\n"
         "their stored bytes, \"asize\" and \"mtime\": a file's date at midnight\n"
         "local time), for ncdu -f FILE to browse and for ravlin import to read.",
         {"NAME"},
         0,
         {{"--format", nullptr, "FORMAT", "text (default), csv, jsonl or ncdu"},
          {"--output", "-o", "FILE", "write the listing to FILE"},
          {"--force", nullptr, nullptr, "write FILE even when it holds a catalog"}},
         RunExport},
        {"info",
         "NAME [--json]",
         "show the volume facts recorded in a catalog",
         "Shows the scan root and the volume facts recorded in the catalog NAME:\n"
         "volume root, label, file system, geometry, disk size and free space,\n"
         "drive type, serial number, maximum name length and flags.\n"
         "With --json, one object with every figure as a number (sizes in bytes\n"
         "and kilobytes, clusters, counts).",
         {"NAME"},
         0,
         {json},
         RunInfo},
        {"mount",
         "MOUNTPOINT [--only NAME]... [--foreground] [--allow-other]",
         "show the catalogs as a read-only file system",
         "Mounts the catalogs of the catalog directory on MOUNTPOINT (an existing\n"
         "directory, neither the catalog directory nor one above it, which the\n"
         "mount would hide) as a read-only file system: one folder per catalog,\n"
         "named after it, holding the catalog's directories and files with their\n"
         "recorded sizes and dates (a file's date at noon local time; where the\n"
         "catalog has none, the time the catalog was saved). Any program can then\n"
         "browse the catalogs: ls, find, du --apparent-size, a file manager.\n"
         "A file can be read while the catalog's volume is present (its root is\n"
         "there and, for a whole-volume catalog, is that volume mounted) and the\n"
         "file there still has the recorded size; otherwise opening it fails with\n"
         "\"No medium found\". The extended attributes user.ravlin.catalog and\n"
         "user.ravlin.path give the catalog file and the original full path.\n"
         "Catalogs added, replaced by a scan or removed show up at once. A\n"
         "damaged catalog is a folder that cannot be listed (\"Input/output\n"
         "error\"); the reason goes to the log (standard error with --foreground,\n"
         "the system log otherwise). Every change is refused (\"Read-only file\n"
         "system\").\n"
         "Runs in the background unless --foreground is given; 'ravlin umount\n"
         "MOUNTPOINT', fusermount3 -u, SIGINT or SIGTERM end it. Needs /dev/fuse\n"
         "(the Debian package fuse3).",
         {"MOUNTPOINT"},
         0,
         {{"--only", nullptr, "NAME", "mount only the catalog NAME (may be given again)"},
          {"--foreground", "-f", nullptr, "stay in the foreground and log to standard error"},
          {"--allow-other", nullptr, nullptr,
           "let other users see the mount (needs user_allow_other in /etc/fuse.conf)"}},
         RunMount},
        {"umount",
         "MOUNTPOINT",
         "end a file system of ravlin mount",
         "Unmounts the file system that 'ravlin mount' mounted on MOUNTPOINT. It\n"
         "refuses any other mount, and a mount a program still uses.",
         {"MOUNTPOINT"},
         0,
         {},
         RunUmount},
        {"remove",
         "NAME [--yes]",
         "delete a catalog",
         "Deletes the catalog file NAME.rvc after asking on the terminal (exit\n"
         "status 1 when the answer is no). Without a terminal it refuses unless\n"
         "--yes is given.",
         {"NAME"},
         0,
         {{"--yes", "-y", nullptr, "do not ask"}},
         RunRemove},
    };
}

// Edits (insert, delete, replace, swap two neighbours) between a and b.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    // d[i][j] is the number of edits that turn the first i bytes of a into the first j bytes of b,
    // so the answer is the last cell. Lengths are counted in bytes, so a letter of two bytes can
    // cost two edits. The table has one row and one column more than the texts, for the empty
    // beginnings.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    // Reaching an empty text from i bytes takes i deletions.
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    // Reaching j bytes from an empty text takes j insertions. These two edges are what the inner
    // cells build on.
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            // The three ways to get here are dropping a byte of a, adding a byte of b, or pairing
            // the two bytes, which is free when they are equal.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two neighbours in swapped order count as one edit instead of two. For "lsit" and
            // "list", cell (3,3) sees "si" against "is" and takes d[1][1] + 1 = 1; the final "t"
            // matches, so the distance is 1. The test for i and j above 1 keeps the indexes from
            // going below zero.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    // Two empty texts give 0, since the table then has the single cell d[0][0].
    return d[a.size()][b.size()];
}

bool StdoutBroken() {
    // Reads errno, so it has to be asked straight after the failed write, before another call can
    // change it.
    return errno == EPIPE;
}

}  // namespace

// Options are looked up by their long name with the dashes, such as "--format", even when the
// short form was typed. When an option was given several times this is the last value. The
// fallback is used only when the option is absent: "--format=" gives an empty text, not the
// fallback.
std::string ParsedArgs::Value(const std::string& option, const std::string& fallback) const {
    const auto it = values.find(option);
    return it == values.end() ? fallback : it->second;
}

// Each value of an option that may be repeated, in the order typed, or an empty list when it was
// not given.
std::vector<std::string> ParsedArgs::Values(const std::string& option) const {
    const auto it = allValues.find(option);
    return it == allValues.end() ? std::vector<std::string>() : it->second;
}

const std::vector<CommandInfo>& Commands() {
    // Built on the first call and kept until the process ends. FindCommand and ParsedArgs hold
    // pointers into this vector, so it must not be changed or rebuilt afterwards.
    static const std::vector<CommandInfo> commands = BuildCommands();
    return commands;
}

// The name must match exactly, including letter case; nullptr means there is no such command. The
// pointer stays valid for the life of the process and is not the caller's to free.
const CommandInfo* FindCommand(const std::string& name) {
    for (const CommandInfo& command : Commands()) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

std::string DidYouMean(const std::string& typed, const std::vector<std::string>& candidates) {
    // The closest candidates within one edit for short words and two for
    // longer ones; failing that, the one candidate that starts with what
    // was typed ("exp" for "export").
    const std::string bare = typed.substr(typed.find_first_not_of('-') == std::string::npos
                                              ? typed.size()
                                              : typed.find_first_not_of('-'));
    // The leading dashes do not count towards the length, or a short option such as "--by" would
    // be given the slack of a longer word. One letter or none allows no edit, two to four letters
    // allow one, five or more allow two.
    const std::size_t allowed = bare.size() <= 1 ? 0 : bare.size() <= 4 ? 1 : 2;
    // One more than allowed, so the first candidate within the limit is always closer than this
    // start value.
    std::size_t best = allowed + 1;
    std::vector<std::string> closest;
    for (const std::string& candidate : candidates) {
        // The distance is taken with the dashes, so "-force" is one edit away from "--force" and
        // is still found.
        const std::size_t distance = EditDistance(typed, candidate);
        // Past this line a candidate is at least as close as the best one so far.
        if (distance > allowed || distance > best) continue;
        // A strictly closer candidate drops the earlier ones, while an equal one joins them. For
        // "lst" with the candidates "list" and "ls", both are one edit away and both are offered,
        // in the order of the candidates.
        if (distance < best) closest.clear();
        best = distance;
        closest.push_back(candidate);
    }
    // Tried only when no candidate was close enough. "exp" is three edits from "export" where one
    // is allowed, yet it is the start of it. One letter is too little to go by, so at least two
    // are asked for.
    if (closest.empty() && bare.size() >= 2) {
        for (const std::string& candidate : candidates) {
            if (candidate.size() > typed.size() && candidate.compare(0, typed.size(), typed) == 0)
                closest.push_back(candidate);
        }
        // Several words with the same start give no hint at all: "--at" begins both "--at-least"
        // and "--at-most", and choosing one would be a guess.
        if (closest.size() > 1) closest.clear();
    }
    // An empty result means there is no hint, and ParseCommandArgs then points to the command's
    // help instead.
    if (closest.empty()) return std::string();
    // Starts with a space because it is appended directly to a message.
    std::string text = " (did you mean ";
    for (std::size_t i = 0; i < closest.size(); ++i) {
        // Two words read "'a' or 'b'" and three read "'a', 'b' or 'c'".
        if (i > 0) text += i + 1 == closest.size() ? " or " : ", ";
        text += "'" + closest[i] + "'";
    }
    return text + "?)";
}

// Walks the words after the command's name once, from left to right, and throws a CommandError at
// the first one that does not fit. Returns false when help was asked for and has been printed:
// parsed is then only partly filled and the command must not run. The result is added to what
// parsed already holds, so it should be handed in fresh. Paths are stored as typed; making them
// absolute is the work of ResolveTypedPaths.
bool ParseCommandArgs(const CommandInfo& command, const std::vector<std::string>& args,
                      ParsedArgs* parsed) {
    // Only the address is kept, so command has to outlive parsed. The rows of Commands() do.
    parsed->command = &command;
    const std::string where = std::string("ravlin ") + command.name;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only the first "--" ends the options. A second one is an ordinary argument, and so is
        // each word after the first, which is how a name starting with "-" can be given.
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // The length test makes a lone "-" an argument, which import needs for standard input. An
        // empty word is an argument too.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed->positionals.push_back(arg);
            continue;
        }
        // Handled before the option table and before arguments are counted, so "ravlin scan
        // --help" works without NAME and ROOT. An error in an earlier word still comes first, and
        // a "--help" that follows an option needing a value is taken as that value.
        if (arg == "--help" || arg == "-h") {
            PrintCommandHelp(command, stdout);
            return false;
        }
        std::string name = arg;
        std::string value;
        // Kept apart from value, because "--regex=" does give a value, an empty one, and must not
        // take the next word as well.
        bool hasValue = false;
        const std::size_t equals = arg.find('=');
        // Cut at the first "=", so "--regex=a=b" gives the name "--regex" and the value "a=b".
        // Short options are not cut: "-o=x" is looked up as a whole and is unknown.
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            hasValue = true;
        }
        const OptionInfo* matched = nullptr;
        for (const OptionInfo& option : command.options) {
            // Names must match in full. Beginnings of long options are not accepted, and short
            // options cannot be joined into one word such as "-fy".
            if (name == option.name || (option.shortName && name == option.shortName))
                matched = &option;
        }
        if (matched == nullptr) {
            // --help is accepted by each command without being in its table row, so it is added to
            // the candidates by hand.
            std::vector<std::string> known{"--help"};
            for (const OptionInfo& option : command.options) {
                known.push_back(option.name);
                if (option.shortName) known.push_back(option.shortName);
            }
            const std::string suggestion = DidYouMean(name, known);
            // Either a hint or a pointer to the help is shown, not both. For "ravlin ls --sotr"
            // the swapped letters are one edit, so the message ends in "(did you mean '--sort'?)".
            throw CommandError(where + ": unknown option '" + name + "'" +
                               (suggestion.empty() ? " (see " + where + " --help)" : suggestion));
        }
        if (matched->valueName != nullptr && !hasValue) {
            // An option at the end of the line has no word left to take. The message names the
            // kind of value from the table, for example "option --output needs a value FILE".
            if (i + 1 >= args.size())
                throw CommandError(where + ": option " + matched->name + " needs a value " +
                                   matched->valueName);
            // Moves the loop past the value as well. The word is taken whatever it looks like,
            // even when it starts with "-" or is "--".
            value = args[++i];
        } else if (matched->valueName == nullptr && hasValue) {
            throw CommandError(where + ": option " + matched->name + " takes no value");
        }
        // Filed under the long name, so "-o" and "--output" end in one entry. The last value stays
        // here, while allValues keeps each one for options such as --only. A flag gets an empty
        // text, and it is the presence of the entry that says it was given.
        parsed->values[matched->name] = value;
        parsed->allValues[matched->name].push_back(value);
    }
    const std::size_t required = command.positionals.size();
    // The count is checked after the whole line was read, since options may stand between the
    // arguments.
    if (parsed->positionals.size() < required) {
        // The number of arguments given is the index of the first missing one: "ravlin scan
        // photos" has one, so positionals[1], ROOT, is named.
        throw CommandError(where + ": missing " + command.positionals[parsed->positionals.size()] +
                           " (usage: " + where + " " + command.synopsis + ")");
    }
    // ls has one required and one optional argument, so with "photos a b" the limit is 2 and
    // positionals[2], "b", is the one reported.
    if (parsed->positionals.size() > required + command.optionalPositionals) {
        throw CommandError(where + ": unexpected argument '" +
                           parsed->positionals[required + command.optionalPositionals] +
                           "' (usage: " + where + " " + command.synopsis + ")");
    }
    return true;
}

// The text is put together in one string and written at the end. An empty catalogDirectory leaves
// out the line that names it, so help can still be printed when no directory could be chosen.
// source is the short text from ChooseCatalogDirectory that tells what decided, such as "-C".
void PrintToolHelp(std::FILE* out, const std::string& catalogDirectory, const std::string& source) {
    std::string text =
        "Usage: ravlin [-C DIR] COMMAND [ARGUMENTS]\n"
        "\n"
        "Ravlin keeps catalogs of disks and directory trees: small files that\n"
        "record every directory and file (name, size, date) and the volume's\n"
        "facts, browsable and searchable when the medium is gone. Catalogs\n"
        "(NAME.rvc) and their index (ravlin.dat) live in the catalog directory:\n"
        "DIR of -C DIR, else $RAVLIN_DIR, else $XDG_DATA_HOME/ravlin\n"
        "(~/.local/share/ravlin when XDG_DATA_HOME is unset). The first scan\n"
        "creates it; the commands that only read never do.\n";
    // The directory comes from the user or the environment, so it goes through ShownMessage before
    // it is printed.
    if (!catalogDirectory.empty())
        text += "Catalog directory: " + ShownMessage(catalogDirectory) + " (from " + source + ")\n";
    text +=
        "\n"
        "A NAME ending in .rvc (any case) is the path of a catalog file instead.\n"
        "Relative paths (ROOT, -o FILE, a NAME.rvc) are taken from the directory\n"
        "the command is typed in, also with -C.\n"
        "\n"
        "Commands:\n";
    for (const CommandInfo& command : Commands()) {
        std::string line = std::string("  ") + command.name;
        // Pads the name so that the summaries line up: "  rescan" has 8 characters and gets 3
        // spaces. resize also cuts, so a command name has to stay within 8 letters to keep a space
        // before its summary.
        line.resize(11, ' ');
        text += line + command.summary + "\n";
    }
    text +=
        "\n"
        "Options:\n"
        "  -C DIR     keep the catalogs in DIR (the other paths stay relative to the\n"
        "             current directory)\n"
        "  -h, --help show this help; COMMAND --help shows the command's help\n"
        "  --version  show the version\n"
#ifdef RAVLIN_HAVE_DESKTOP
        "\n"
        "Without a command, or with /f or --find (open Find at start), Ravlin\n"
        "starts the desktop window. With the path of a catalog file alone\n"
        "(ravlin FILE.rvc) the window opens on that file's directory with that\n"
        "catalog selected, and creates no catalog index there.\n"
#endif
        "\n"
        "Exit status: 0 done or found, 1 nothing found (diff: the catalogs\n"
        "differ), 2 error, 130 a scan stopped with Ctrl+C.\n";
    std::fputs(text.c_str(), out);
}

void PrintCommandHelp(const CommandInfo& command, std::FILE* out) {
    std::string text = std::string("Usage: ravlin [-C DIR] ") + command.name + " " +
                       command.synopsis + "\n\n" + command.description + "\n";
    // A copy, because the help option is appended to it and the command's row must stay as it is.
    std::vector<OptionInfo> options = command.options;
    // Put last, so --help closes the option list of each command, also of one that has no options
    // of its own.
    options.push_back(kHelpOption);
    text += "\nOptions:\n";
    for (const OptionInfo& option : options) {
        std::string left = "  ";
        if (option.shortName) left += std::string(option.shortName) + ", ";
        left += option.name;
        if (option.valueName) left += std::string(" ") + option.valueName;
        // The explanations start in column 22: "  -o, --output FILE" has 19 characters and gets 3
        // spaces. The test is "<", so the longest padded text, 21 characters, still has one space
        // after it. Anything longer gets two spaces and pushes its explanation to the right.
        if (left.size() < 22)
            left.resize(22, ' ');
        else
            left += "  ";
        text += left + option.help + "\n";
    }
    std::fputs(text.c_str(), out);
}

// Writes bytes by length and not up to a NUL, which "find -0" depends on to end its paths. A short
// write is an error, with one exception: when the reader has gone, as in "ravlin find | head",
// there is nobody left to write for.
void Out(const std::string& text) {
    if (text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
        // Reached only when SIGPIPE is not left to end the process first. _Exit leaves at once
        // with the status for success and runs no destructors or exit handlers, so nothing that
        // depends on them may be pending when Out is called.
        if (StdoutBroken()) std::_Exit(kExitOk);
        throw CommandError(CannotWriteText("to standard output", errno));
    }
}

// Out may only have filled the buffer of stdout, so a full disk can show for the first time here.
// Without a flush before the exit status is settled, lost output would go unnoticed.
void OutFlush() {
    if (std::fflush(stdout) != 0) {
        // As in Out, a reader that has gone is no error. A small output may fit the buffer whole,
        // and then this is the first place to learn of it.
        if (StdoutBroken()) std::_Exit(kExitOk);
        throw CommandError(CannotWriteText("to standard output", errno));
    }
}

namespace {

// Absolute paths and the texts they were typed as, longest first.
std::vector<std::pair<std::string, std::string>>& TypedPaths() {
    // One list for the whole process, made on first use. It has no lock, so paths have to be
    // registered before other threads print warnings.
    static std::vector<std::pair<std::string, std::string>> paths;
    return paths;
}

}  // namespace

void ShowPathAsTyped(const std::string& absolute, const std::string& typed) {
    // A path typed in its absolute form needs no entry. The test for an empty text matters to
    // Warn, whose search would find an empty text at each position.
    if (absolute.empty() || absolute == typed) return;
    auto& paths = TypedPaths();
    paths.emplace_back(absolute, typed);
    // A message may hold the path already made readable.
    if (ShownMessage(absolute) != absolute)
        paths.emplace_back(ShownMessage(absolute), ShownMessage(typed));
    // Longest first, because Warn replaces in this order and one path may begin another. With
    // "./out" typed for "/home/ann/out" and "out.txt" for "/home/ann/out.txt", the shorter one
    // first would turn the second path into "./out.txt". Paths of equal length keep the order in
    // which they were added.
    std::stable_sort(paths.begin(), paths.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

void Warn(const std::string& message) {
    // A message that already names the command ("ravlin find: ...") needs
    // no second prefix.
    const char* prefix = message.rfind("ravlin ", 0) == 0 ? "" : "ravlin: ";
    // The typed text stands for the absolute path also where a longer path
    // starts with it ("out.txt" for "/home/ann/out.txt.tmp" gives "out.txt.tmp"):
    // the absolute path is the typed one joined to the directory it was typed in.
    std::string text = message;
    // Each pair is applied to the text the pairs before it have left, from the longest path to the
    // shortest.
    for (const auto& [absolute, typed] : TypedPaths()) {
        for (std::size_t at = text.find(absolute); at != std::string::npos;) {
            // A path counts only at the start of the text or after a space, a quote or an opening
            // bracket. In "/mnt/data/x" the text "/data/x" follows a "t" and stays, since it is
            // the tail of another path.
            const bool starts = at == 0 || std::strchr(" '\"(", text[at - 1]) != nullptr;
            if (starts) text.replace(at, absolute.size(), typed);
            // The search goes on behind the text just put in, so a typed path that contains the
            // absolute one is not replaced again without end. After a place that was passed over
            // it moves on by one byte.
            at = text.find(absolute, at + (starts ? typed.size() : 1));
        }
    }
    // Made readable only after the replacing, because the list holds the raw paths as well and
    // they would no longer match.
    std::fprintf(stderr, "%s%s\n", prefix, ShownMessage(text).c_str());
}

// Asks about standard error, so progress can still show while the results on standard output go to
// a file or a pipe.
bool ProgressAllowed() {
    if (!::isatty(STDERR_FILENO)) return false;
    const char* noColor = std::getenv("NO_COLOR");
    // An empty NO_COLOR counts as not set; any other value turns progress off altogether, not only
    // its colours.
    if (noColor != nullptr && noColor[0] != '\0') return false;
    const char* term = std::getenv("TERM");
    // A "dumb" terminal cannot move the cursor back over a line. An unset TERM does not forbid
    // progress.
    if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
    return true;
}

void WarnSkipped(const std::string& file, const std::string& reason) {
    std::string_view cause = reason;
    // The reason may already begin with the file's name, which would then appear twice. For
    // "a.rvc" and the reason "a.rvc: cut short" the message is "a.rvc skipped: cut short". A
    // reason without that beginning is used whole.
    const std::string prefix = file + ": ";
    // Only the view is shortened. It points into reason, which outlives it, so nothing is copied
    // until the message is built.
    if (cause.starts_with(prefix)) cause.remove_prefix(prefix.size());
    Warn(Shown(file) + " skipped: " + Shown(std::string(cause)));
}

// For names and paths inside messages. The result is meant for reading and may differ from the
// bytes on disk, so it must not be used to open a file.
std::string Shown(const std::string& bytes) {
    return NameForTextLine(bytes);
}

// The caller has to say whether a backslash separates names in these bytes, as the bytes alone do
// not tell. A catalog written on Windows uses it as the separator; elsewhere it can be part of a
// name.
std::string ShownField(std::string_view bytes, bool backslashSeparates) {
    return NameForCommandLine(bytes, backslashSeparates);
}

}  // namespace ravlin::cli
