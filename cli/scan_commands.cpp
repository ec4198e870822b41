// The commands that write catalogs: scan and rescan.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "catalog/catalog.h"
#include "cli/catalog_access.h"
#include "cli/command_line.h"
#include "cli/progress.h"
#include "platform/posix/catalog_name.h"
#include "platform/posix/dirlist.h"
#include "platform/posix/root_path.h"
#include "scan/catalog_writer.h"
#include "scan/scanner.h"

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

// Scans root into fileName; existing tells whether fileName holds a catalog now.
int ScanInto(const std::string& fileName, bool existing, const std::string& root,
             const ParsedArgs& args) {
    ScanOptions options = OptionsOf(args);
    ScanCounts counts;
    options.totals = &counts;
    if (!args.Has("--force")) {
        if (const auto reason = CheckReplacement(root, existing ? fileName : std::string())) {
            Warn(Shown(*reason) + "; " +
                 (existing ? Shown(fileName) + " was kept as it was"
                           : std::string("nothing was written")) +
                 " (--force scans anyway)");
            return kExitError;
        }
    }
    std::vector<ScanProblem> problems;
    options.problems = &problems;
    const bool verbose = args.Has("--verbose");
    if (!verbose) options.maxProblems = kProblemsShown;
    View info;
    {
        ConsoleProgress progress;
        const bool written = ScanToCatalog(fileName, root, &progress, options, &info);
        progress.Finish();
        if (!written) {
            Warn(std::string("scan interrupted; ") + (existing
                                                          ? Shown(fileName) + " was kept as it was"
                                                          : std::string("nothing was written")));
            return kExitInterrupted;
        }
    }
    Out(Shown(fileName) + ": " + std::to_string(counts.directories) + " directories, " +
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

    IndexSession index;
    std::string name = CatalogBaseName(fileName);
    // The index row needs only the root of "dirs" besides "info".
    View rootOnly;
    rootOnly.Add(Props().name[root]);
    index->RecordWrittenCatalog(name, rootOnly, info);
    index.Commit();
    return counts.unreadable > 0 && args.Has("--strict") ? kExitError : kExitOk;
}

}  // namespace

int RunScan(const ParsedArgs& args) {
    const std::string& name = args.positionals[0];
    std::string fileName;
    const auto existing = FindCatalogFile(name);
    if (existing) {
        fileName = *existing;
    } else {
        struct stat st;
        if (::stat((name + kCatalogExtension).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            throw CommandError(Shown(name + kCatalogExtension) +
                               " is a directory, not a catalog; nothing was written");
        if (!IsValidCatalogName(name))
            throw CommandError(
                "'" + Shown(name) +
                "' cannot name a new catalog: use letters, digits and $%'+-@{}~`!#()&_, "
                "no '/' and no leading '.'");
        fileName = name + kCatalogExtension;
    }
    const std::string root = NormaliseRoot(args.positionals[1]);
    return ScanInto(fileName, existing.has_value(), root, args);
}

int RunRescan(const ParsedArgs& args) {
    const std::string fileName = ExistingCatalogFile(args.positionals[0]);
    std::string root;
    {
        const CatalogViews views = ReadCatalogViews(fileName);
        if (views.dirs.GetSize() > 0) root = Props().name(views.dirs[0]).GetString();
    }
    if (root.empty() || root[0] != '/')
        throw CommandError(Shown(fileName) + " was scanned from '" + Shown(root) +
                           "', which is not a path of this system; scan it again with "
                           "'ravlin scan NAME ROOT'");
    return ScanInto(fileName, true, root, args);
}

}  // namespace ravlin::cli
