// The commands that read catalogs: list, ls, info, export, remove.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>

#include "catalog/catalog.h"
#include "catalog/catalog_index.h"
#include "catalog/display_format.h"
#include "catalog/export.h"
#include "catalog/file_mark.h"
#include "catalog/ncdu_export.h"
#include "catalog/number64.h"
#include "catalog/record_export.h"
#include "catalog/volume_facts.h"
#include "cli/catalog_access.h"
#include "cli/catalog_directory.h"
#include "cli/command_line.h"
#include "cli/json_output.h"
#include "platform/posix/display_width.h"
#include "platform/posix/file_replacement.h"
#include "text/ascii.h"
#include "text/error_text.h"

namespace ravlin::cli {

namespace {

// Width is measured in terminal columns, not bytes, so names with accented letters still line up.
// Text wider than the column is returned whole, never cut.
std::string PadRight(const std::string& text, std::size_t width) {
    const std::size_t have = DisplayWidth(text);
    return have >= width ? text : text + std::string(width - have, ' ');
}

std::string PadLeft(const std::string& text, std::size_t width) {
    const std::size_t have = DisplayWidth(text);
    return have >= width ? text : std::string(width - have, ' ') + text;
}

// A display figure without the padding that lines it up in the window.
std::string Unpadded(const std::string& text) {
    return std::string(Trim(text));
}

// A table of text cells printed with aligned columns; right-aligned columns
// are marked.
class Table {
  public:
    // The flags also set the number of columns. Print indexes them and the widths by cell, so a
    // row must not have more cells than there are flags.
    explicit Table(std::vector<bool> rightAligned) : right_(std::move(rightAligned)) {}
    // A header line, shown above the rows when there are any and standard
    // output is a terminal (a script reads rows only).
    void Header(std::vector<std::string> cells) {
        if (::isatty(STDOUT_FILENO)) header_ = std::move(cells);
    }
    void Add(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
    void Print() {
        if (rows_.empty()) return;
        // The header becomes the first row, so its words count towards the column widths. This
        // changes the table, so Print belongs after the last Add and is called once.
        if (!header_.empty()) rows_.insert(rows_.begin(), std::move(header_));
        std::vector<std::size_t> widths(right_.size(), 0);
        for (const auto& row : rows_) {
            for (std::size_t c = 0; c < row.size(); ++c)
                widths[c] = std::max(widths[c], DisplayWidth(row[c]));
        }
        std::string out;
        for (const auto& row : rows_) {
            std::string line;
            for (std::size_t c = 0; c < row.size(); ++c) {
                if (c > 0) line += "  ";
                // A left-aligned last cell gets no padding, and the loop below also strips the
                // spaces left by empty cells at the end of a line.
                const bool last = c + 1 == row.size();
                line += right_[c] ? PadLeft(row[c], widths[c])
                                  : (last ? row[c] : PadRight(row[c], widths[c]));
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out += line + "\n";
        }
        Out(out);
    }

  private:
    std::vector<bool> right_;
    std::vector<std::string> header_;
    std::vector<std::vector<std::string>> rows_;
};

// A figure of 0 leaves its cell empty instead of printing a zero.
std::string KilobytesText(uint64_t kilobytes) {
    return kilobytes == 0 ? std::string() : Unpadded(FormatKilobytes64(kilobytes));
}

}  // namespace

int RunList(const ParsedArgs& args) {
    const std::vector<std::string> files = CatalogFilesOf(args);
    if (files.empty()) {
        // Nothing to list: no index is created for it either.
        Warn(NoCatalogsMessage(args));
        return kExitOk;
    }
    IndexSession index;
    // Rows are weighed against the list just read from the directory, before any catalog is
    // refreshed.
    index->RemoveStaleRows(files);
    bool unreadable = false;
    const bool json = args.Has("--json");
    std::string jsonLines;
    Table table({false, true, true, false, false});
    if (!json) table.Header({"Catalog", "Disk size", "Free", "Saved on", ""});
    for (const std::string& file : files) {
        std::string name = CatalogBaseName(file);
        CatalogFigures figures;
        // A catalog that fails is warned about and skipped, so one damaged file does not hide the
        // others. The failure is remembered for the exit code.
        try {
            figures = index->RefreshCatalog(name);
        } catch (const std::exception& error) {
            Warn(error.what());
            unreadable = true;
            continue;
        }
        const VolumeKilobytes& k = figures.kilobytes;
        const uint32_t stamp = figures.stamp;
        if (json) {
            jsonLines += CatalogRowJson(name, k, stamp);
            continue;
        }
        // The stamp holds the date in its high 16 bits and the time in the low 16: 0x5A214800
        // splits into 0x5A21 and 0x4800. A stamp of 0 leaves the time empty.
        table.Add({ShownField(name), KilobytesText(k.sizeKilobytes), KilobytesText(k.freeKilobytes),
                   Unpadded(FormatDate(static_cast<uint16_t>(stamp >> 16))),
                   stamp == 0 ? std::string()
                              : Unpadded(FormatTime(static_cast<uint16_t>(stamp & 0xFFFF)))});
    }
    if (json)
        Out(jsonLines);
    else
        table.Print();
    // The index is written after the listing is out, so trouble with it cannot cost the user the
    // output.
    index.Commit();
    // The other catalogs are listed, but a script learns that one was not.
    return unreadable ? kExitError : kExitOk;
}

int RunLs(const ParsedArgs& args) {
    const CatalogRef ref = ExistingCatalog(args, args.positionals[0]);
    const OpenCatalog catalog(ref.fileName, ref.directory);
    const std::string path = args.positionals.size() > 1 ? args.positionals[1] : std::string();
    // Without a second argument the path is empty, which resolves to the root.
    const int32_t d = ResolveDirectory(catalog, path);
    SortKey key = SortKey::Name;
    const std::string sort = args.Value("--sort", "name");
    if (sort == "size")
        key = SortKey::Size;
    else if (sort == "date")
        key = SortKey::Date;
    else if (sort != "name")
        throw CommandError("ravlin ls: --sort takes name, size or date, not '" + sort + "'");

    const CatalogProperties& p = Props();
    const DirTotals& totals = catalog.Totals();
    // Subdirectories follow the files' order: by name, by their total size
    // or by their newest date, ties by name, all reversed on request.
    const std::span<const int32_t> byName = catalog.ChildDirectories(d);
    // A copy, because the catalog's own list is read-only and is reordered here.
    std::vector<int32_t> children(byName.begin(), byName.end());
    const bool reversed = args.Has("--reverse");
    // The children already come in name order, so this key needs at most a reversal.
    if (key == SortKey::Name) {
        if (reversed) std::reverse(children.begin(), children.end());
    } else {
        // Both keys come back as uint64_t, so a single comparison below serves size and date.
        auto value = [&](int32_t child) {
            return key == SortKey::Size ? totals.kilobytes[child]
                                        : static_cast<uint64_t>(totals.newestDate[child]);
        };
        // Reversing swaps the comparison instead of turning the result round. As the sort is
        // stable, equal values stay in name order either way: a, b, c with sizes 5, 9, 5 reversed
        // give b, a, c.
        std::stable_sort(children.begin(), children.end(), [&](int32_t a, int32_t b) {
            return reversed ? value(a) > value(b) : value(a) < value(b);
        });
    }
    const View files = FilesInDisplayOrder(p.files(catalog.Dirs()[d]).GetView(), key, reversed);
    // The JSON takes the children and files as ordered above, so --sort and --reverse apply to it
    // as well.
    if (args.Has("--json")) {
        Out(DirectoryListingJson(catalog, d, children, files));
        return kExitOk;
    }
    const bool backslashSeparates = PathSeparator(catalog.Dirs()) == '\\';
    std::string header = ShownField(catalog.DirectoryPath(d), backslashSeparates);
    // Only the root's listing carries the label.
    if (d == 0) header += "  " + Shown(catalog.RootLabel());
    Out(header + "\n");
    // Directories and files are separate tables, so each has its own column widths and an empty
    // one prints nothing, not even a header.
    Table dirs({true, true, true, false, false});
    dirs.Header({"Size", "Dirs", "Files", "Newest", "  Directory"});
    for (int32_t child : children) {
        // The "+ " marks a directory that has subdirectories. The two spaces otherwise, and in the
        // "  Directory" header, keep the names in line.
        const std::string prefix = totals.subdirCount[child] != 0 ? "+ " : "  ";
        dirs.Add(
            {Unpadded(FormatKilobytes64(totals.kilobytes[child])),
             Unpadded(FormatNumber(totals.subdirCount[child], 2, true)),
             Unpadded(FormatNumber(totals.fileCount[child], 2, true)),
             Unpadded(FormatDate(totals.newestDate[child])),
             prefix + ShownField(p.name(catalog.Dirs()[child]).GetString(), backslashSeparates)});
    }
    dirs.Print();
    Table list({true, false, false});
    list.Header({"Size", "Date", "File"});
    const int32_t count = files.GetSize();
    for (int32_t f = 0; f < count; ++f) {
        const Row row = files[f];
        list.Add({Unpadded(FormatNumber64(FullFileSize(row), 0, false)),
                  Unpadded(FormatDate(static_cast<uint16_t>(p.date(row).GetInt()))),
                  ShownField(p.name(row).GetString(), backslashSeparates)});
    }
    list.Print();
    return kExitOk;
}

int RunInfo(const ParsedArgs& args) {
    const CatalogRef ref = ExistingCatalog(args, args.positionals[0]);
    const OpenCatalog catalog(ref.fileName, ref.directory);
    // A catalog given by path is shown by its path, and one given by name by its file name alone.
    const std::string file = ref.byPath ? ref.Path() : ref.fileName;
    const VolumeFacts facts = ReadVolumeFacts(catalog);
    if (args.Has("--json")) {
        Out(VolumeFactsJson(file, facts));
        return kExitOk;
    }
    const bool backslashSeparates = PathSeparator(catalog.Dirs()) == '\\';
    Table table({false, false});
    table.Add({"Catalog:", ShownField(file)});
    // The function passed in makes only the stored texts fit for the terminal; the numeric values
    // arrive ready to print.
    for (auto& [label, value] : VolumeFactLines(facts, [&](const std::string& text) {
             return ShownField(text, backslashSeparates);
         })) {
        table.Add({std::move(label), std::move(value)});
    }
    table.Print();
    return kExitOk;
}

// The format is turned into a writer before the catalog is looked up, so a wrong --format fails
// first. The writers share one signature, so the code that sends the result to standard output or
// to a file need not know the format.
int RunExport(const ParsedArgs& args) {
    const std::string format = args.Value("--format", "text");
    std::function<bool(const OpenCatalog&, std::FILE*)> write;
    std::string catalogPath;  // known once the catalog is found
    if (format == "text") {
        write = [](const OpenCatalog& catalog, std::FILE* out) {
            return WriteListing(catalog, catalog.Title(), out);
        };
    } else if (format == "csv" || format == "jsonl") {
        const RecordFormat records = format == "csv" ? RecordFormat::Csv : RecordFormat::JsonLines;
        write = [records](const OpenCatalog& catalog, std::FILE* out) {
            return WriteRecords(catalog, CatalogBaseName(catalog.FileName()), records, out);
        };
    } else if (format == "ncdu") {
        // Captures by reference because catalogPath is still empty here. It is set before write is
        // called; a copy would hold the empty path.
        write = [&catalogPath](const OpenCatalog& catalog, std::FILE* out) {
            // ncdu's "timestamp" is when the tree was scanned: when the
            // catalog was saved.
            struct stat st;
            // A save time that cannot be read becomes 0 and does not stop the export.
            const int64_t saved = ::stat(catalogPath.c_str(), &st) == 0 ? st.st_mtime : 0;
            return WriteNcduExport(catalog, saved, out);
        };
    } else {
        throw CommandError("ravlin export: --format takes text, csv, jsonl or ncdu, not '" +
                           ShownField(format) + "'");
    }
    const CatalogRef ref = ExistingCatalog(args, args.positionals[0]);
    catalogPath = ref.Path();
    const OpenCatalog catalog(ref.fileName, ref.directory);
    if (!args.Has("--output")) {
        // The writer prints straight to stdout, so output already pending must go out first to
        // keep its place.
        OutFlush();
        if (!write(catalog, stdout)) {
            // EPIPE means the reader has closed the pipe, as head does once it has enough, so it
            // counts as success. _Exit skips the usual clean-up, which would try to flush the rest
            // into the closed pipe.
            if (errno == EPIPE) std::_Exit(kExitOk);
            throw CommandError(CannotWriteText("the listing", errno));
        }
        return kExitOk;
    }
    const std::string target = args.Value("--output");
    // A slip of the finger (-o DISK1.rvc) must not turn a catalog into a
    // listing.
    if (!args.Has("--force") && HoldsStorageFile(target))
        throw CommandError(Shown(target) +
                           " holds a catalog or a catalog index, so the listing is not written "
                           "over it (--force writes it anyway)");
    try {
        ReplaceFileWith(target, [&](std::FILE* out) { return write(catalog, out); });
    } catch (const FileException& error) {
        // The message names the file once, after "cannot write".
        std::string reason = error.what();
        // An error "out.txt: Permission denied" for out.txt is cut to "Permission denied". A
        // message that does not start with the file's name is kept whole.
        const std::string prefix = error.fileName() + ": ";
        if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
        throw CommandError(CannotWriteText(Shown(target), reason));
    }
    return kExitOk;
}

int RunRemove(const ParsedArgs& args) {
    const CatalogRef ref = ExistingCatalog(args, args.positionals[0], /*exactlyOne=*/true);
    const std::string name = ref.Name();
    if (!args.Has("--yes")) {
        // Piped input must not be taken for an answer, so without a terminal the command needs
        // --yes.
        if (!::isatty(STDIN_FILENO))
            throw CommandError("not deleting " + ref.Shown() +
                               " without a terminal to ask on; add --yes to delete it");
        // The question goes to standard error, which leaves standard output free of it, and is
        // flushed because it does not end in a newline.
        std::fprintf(stderr, "Do you want to permanently delete the catalog named '%s' ? [y/N] ",
                     Shown(name).c_str());
        std::fflush(stderr);
        std::string answer;
        // End of input, an empty line and anything not starting with y or Y all keep the catalog;
        // "yes" is accepted by its first letter.
        if (!std::getline(std::cin, answer) || answer.empty() ||
            (answer[0] != 'y' && answer[0] != 'Y')) {
            Warn(ref.Shown() + " kept");
            return kExitNothing;
        }
    }
    // The file goes first, because the index is then compared with a fresh listing. Done the other
    // way round, the catalog would still be listed and its row would stay.
    if (::unlink(ref.Path().c_str()) != 0)
        throw CommandError("cannot delete " + ref.Shown() + ": " + std::strerror(errno));
    // When there is no index for this catalog, the deletion alone is the whole job.
    if (auto index = IndexFor(ref)) {
        (*index)->RemoveStaleRows(ListCatalogFiles(ref.directory));
        // This is the session's own Commit, which warns on failure, whereas the arrow after
        // (*index) above reaches through to the CatalogIndex. The file is already gone, so a busy
        // index must not make the command fail.
        index->Commit();
    }
    return kExitOk;
}

}  // namespace ravlin::cli
