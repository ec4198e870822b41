// The commands that write catalogs: scan and rescan.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>

#include "catalog/catalog.h"
#include "cli/catalog_access.h"
#include "cli/catalog_directory.h"
#include "cli/command_line.h"
#include "cli/progress.h"
#include "platform/posix/catalog_name.h"
#include "platform/posix/dirlist.h"
#include "platform/posix/root_path.h"
#include "scan/catalog_writer.h"
#include "scan/scanner.h"
#include "text/path.h"

namespace ravlin::cli {

namespace {

constexpr int kExitInterrupted = 130;
// What could not be read is named up to this many times without --verbose.
constexpr std::size_t kProblemsShown = 5;

ScanOptions OptionsOf(const ParsedArgs& args) {
    ScanOptions options;
    options.crossMounts = args.Has("--cross-mounts");
    options.threads = DefaultScanThreads();
    if (args.Has("--threads")) {
        const std::string text = args.Value("--threads");
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || errno != 0 || value < 1 || value > 256)
            throw CommandError(std::string("ravlin ") + args.command->name +
                               ": --threads takes a number from 1 to 256, not '" + text + "'");
        options.threads = static_cast<int>(value);
    }
    return options;
}

// The root recorded in the catalog, or nothing when it cannot be read (a
// damaged catalog has no root to keep).
std::optional<std::string> RecordedRoot(const CatalogRef& ref) {
    try {
        const CatalogViews views = ReadCatalogViews(ref.Path());
        if (views.dirs.GetSize() == 0) return std::nullopt;
        return Props().name(views.dirs[0]).GetString();
    } catch (const FileException&) {
        return std::nullopt;
    }
}

// Whether the user agrees, on the terminal, to replace the catalog of
// recorded with a scan of root.
bool AgreesToReplace(const CatalogRef& ref, const std::string& recorded, const std::string& root) {
    std::fprintf(stderr, "%s holds the catalog of %s. Replace it with a scan of %s? [y/N] ",
                 ref.Shown().c_str(), Shown(recorded).c_str(), Shown(root).c_str());
    std::fflush(stderr);
    std::string answer;
    return std::getline(std::cin, answer) && !answer.empty() &&
           (answer[0] == 'y' || answer[0] == 'Y');
}

// Scans root into the catalog ref; existing tells whether it holds a catalog now.
int ScanInto(const CatalogRef& ref, bool existing, const std::string& root,
             const ParsedArgs& args) {
    ScanOptions options = OptionsOf(args);
    ScanCounts counts;
    options.totals = &counts;
    const std::string kept = existing ? ref.Shown() + " was kept as it was" : std::string();
    if (!args.Has("--force")) {
        if (const auto reason =
                CheckReplacement(root, existing ? ref.fileName : std::string(), ref.directory)) {
            Warn(Shown(*reason) + "; " + (existing ? kept : std::string("nothing was written")) +
                 " (--force scans anyway)");
            return kExitError;
        }
        // A catalog of another root may be the only record of a disk that
        // is gone: it is replaced only when the user says so.
        const std::optional<std::string> recorded =
            existing ? RecordedRoot(ref) : std::optional<std::string>();
        if (recorded && *recorded != root) {
            if (!::isatty(STDIN_FILENO))
                throw CommandError(ref.Shown() + " holds the catalog of " + Shown(*recorded) +
                                   ", not of " + Shown(root) + "; it was kept as it was " +
                                   "(--force replaces it; another NAME keeps both)");
            if (!AgreesToReplace(ref, *recorded, root)) {
                Warn(kept);
                return kExitNothing;
            }
        }
    }
    std::vector<ScanProblem> problems;
    options.problems = &problems;
    const bool verbose = args.Has("--verbose");
    if (!verbose) options.maxProblems = kProblemsShown;
    View info;
    {
        ConsoleProgress progress;
        const bool written =
            ScanToCatalog(ref.fileName, root, &progress, options, &info, ref.directory);
        progress.Finish();
        if (!written) {
            Warn(std::string("scan interrupted; ") +
                 (existing ? kept : std::string("nothing was written")));
            return kExitInterrupted;
        }
    }
    Out(ref.Shown() + ": " + std::to_string(counts.directories) + " directories, " +
        std::to_string(counts.files) + " files, " + std::to_string(counts.bytes) + " bytes from " +
        Shown(root) + "\n");
    if (counts.unreadable > 0) {
        Warn(std::to_string(counts.unreadable) +
             (counts.unreadable == 1 ? " directory or file" : " directories or files") +
             " could not be read (the catalog has what could be):");
        for (const ScanProblem& problem : problems)
            std::fprintf(stderr, "  %s: %s\n", Shown(problem.path).c_str(),
                         ListingErrorText(problem.error));
        if (counts.unreadable > problems.size())
            std::fprintf(stderr, "  ... and %llu more (--verbose names them all)\n",
                         static_cast<unsigned long long>(counts.unreadable - problems.size()));
    }

    if (auto index = IndexFor(ref)) {
        std::string name = ref.Name();
        // The index row needs only the root of "dirs" besides "info".
        View rootOnly;
        rootOnly.Add(Props().name[root]);
        (*index)->RecordWrittenCatalog(name, rootOnly, info);
        index->Commit();
    }
    return counts.unreadable > 0 && args.Has("--strict") ? kExitError : kExitOk;
}

}  // namespace

int RunScan(const ParsedArgs& args) {
    const std::string root = args.positionals[1];  // already absolute
    bool existing = false;
    const CatalogRef ref = CatalogToWrite(args, args.positionals[0], &existing);
    return ScanInto(ref, existing, root, args);
}

int RunRescan(const ParsedArgs& args) {
    const CatalogRef ref = ExistingCatalog(args, args.positionals[0]);
    std::string root;
    // With --diff the old catalog's file stays open across its replacement
    // (its tables are read only when compared), so the two can be compared
    // once the new one is saved.
    std::optional<CatalogViews> old;
    {
        CatalogViews views = ReadCatalogViews(ref.Path());
        if (views.dirs.GetSize() > 0) root = Props().name(views.dirs[0]).GetString();
        if (args.Has("--diff")) old = std::move(views);
    }
    if (root.empty() || root[0] != '/')
        throw CommandError(ref.Shown() + " was scanned from '" + Shown(root) +
                           "', which is not a path of this system; scan it again with "
                           "'ravlin scan NAME ROOT'");
    const int status = ScanInto(ref, true, root, args);
    if (!old || status != kExitOk) return status;
    return DiffCatalogs(ref.Name(), std::move(*old), ref.Name(), ReadCatalogViews(ref.Path()),
                        false);
}

}  // namespace ravlin::cli
