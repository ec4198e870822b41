// The diff command: what was added, removed and changed between two
// catalogs, by path relative to each catalog's root.
//
// The two directory trees are walked side by side from their roots; in
// each pair of directories that both hold, the files and then the
// subdirectories are merged by name (exact bytes), so the work is linear
// in the two catalogs apart from sorting each directory's names. An added
// or removed directory is one difference, with the bytes below it.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/entry_record.h"
#include "cli/catalog_access.h"
#include "cli/catalog_directory.h"
#include "cli/command_line.h"
#include "scan/name_matcher.h"
#include "text/path.h"

namespace ravlin::cli {

namespace {

// Both entry points load each catalog into a Side, which keeps the catalog's views and an index of
// child directories built from the parent column. A Differ then walks the two sides with an
// explicit stack of Steps, starting at the root rows. A directory held by both sides has its file
// differences written at once and its subdirectories pushed for later; one held by a single side
// is written as a whole. Text gathers in one buffer that is flushed between steps. The order of
// these values matters, because they index the counts behind the summary and the exit status.
enum class Change { kAdded, kRemoved, kChanged };

// The word is both the first text field and the JSON "change" value. kChanged leaves the switch
// and takes the final return.
const char* ChangeName(Change change) {
    switch (change) {
        case Change::kAdded:
            return "added";
        case Change::kRemoved:
            return "removed";
        case Change::kChanged:
            break;
    }
    return "changed";
}

// The texts of a string column, read where the view keeps them when it can.
class Names {
  public:
    // Afterwards each name refers either to the view's own bytes or to copies_, so the view has to
    // stay alive as long as the names are used. A second call replaces the first call's names and
    // reuses the buffers.
    void Read(const View& view) {
        const int32_t count = view.GetSize();
        names_.resize(count);
        std::string_view column;
        if (view.GetStringBytes(Props().name, &column)) {
            ForEachStoredString(column, count,
                                [&](int32_t row, std::string_view name) { names_[row] = name; });
            return;
        }
        // Sized in full before any name is taken: growing the vector later would move the strings
        // and leave the names pointing at freed memory.
        copies_.resize(count);
        for (int32_t row = 0; row < count; ++row) {
            copies_[row] = Props().name(view[row]).GetString();
            names_[row] = copies_[row];
        }
    }
    std::string_view operator[](int32_t row) const { return names_[row]; }
    int32_t Size() const { return static_cast<int32_t>(names_.size()); }

    // The rows in the byte order of their names.
    void Order(std::vector<int32_t>& rows) const {
        // The row number breaks ties, so equal names have a definite order although std::sort is
        // not stable. Bytes compare as unsigned, so "Z" comes before "a", and a byte of 0xC3 comes
        // after both.
        rows.resize(names_.size());
        std::iota(rows.begin(), rows.end(), 0);
        auto less = [&](int32_t a, int32_t b) {
            return names_[a] != names_[b] ? names_[a] < names_[b] : a < b;
        };
        // One linear pass spares the sort when the rows are already in order.
        if (!std::is_sorted(rows.begin(), rows.end(), less))
            std::sort(rows.begin(), rows.end(), less);
    }

  private:
    // Valid until the next Read, and only while the view that was read is held.
    std::vector<std::string_view> names_;
    std::vector<std::string> copies_;
};

// An integer column of a files view, in one piece where the view keeps it.
class Ints {
  public:
    // values_ ends up over the view's own storage or over rows_, so reading a row costs the same
    // either way. In the first case the view must outlive the use of the values.
    void Read(const View& view, const IntProperty& prop) {
        if (view.GetInts(prop, &values_)) return;
        const int32_t count = view.GetSize();
        rows_.resize(count);
        for (int32_t row = 0; row < count; ++row) rows_[row] = prop(view[row]).GetInt();
        values_ = rows_;
    }
    int32_t operator[](int32_t row) const { return values_[row]; }

  private:
    std::span<const int32_t> values_;
    std::vector<int32_t> rows_;
};

// The files of one directory.
struct Files {
    // Held here because the names and columns below may point into its storage.
    View view;
    Names names;
    Ints size, size2g, date;
    // Rows of the view by name; the merge in Differ::Compare depends on this order.
    std::vector<int32_t> order;

    void Read(const View& dirs, int32_t d) {
        const CatalogProperties& p = Props();
        view = p.files(dirs[d]).GetView();
        names.Read(view);
        size.Read(view, p.size);
        size2g.Read(view, p.size2g);
        date.Read(view, p.date);
        names.Order(order);
    }
    // The size is split over two columns, and both are needed for the full value.
    uint64_t Size(int32_t f) const { return FullFileSize(size[f], size2g[f]); }
    // Keeps the low 16 bits of the stored integer; dates are compared and printed in this width.
    uint16_t Date(int32_t f) const { return static_cast<uint16_t>(date[f]); }
};

// One catalog: its directories' names and their children in name order.
struct Side {
    std::string name;  // the catalog's base name
    CatalogViews views;
    Names dirNames;
    // It has one entry more than there are directories, so d + 1 is a valid index for the last one
    // too.
    std::vector<int32_t> childStart;  // children of d: children[childStart[d] .. childStart[d+1])
    std::vector<int32_t> children;

    void Read(const std::string& file) {
        Take(CatalogBaseName(SplitPath(file).name), ReadCatalogViews(file));
    }

    // Takes over the views and builds the child index in three passes: count the children of each
    // directory, turn the counts into start offsets, then place the rows. Must run once before
    // Children or BytesBelow is used.
    void Take(const std::string& catalogName, CatalogViews catalogViews) {
        name = catalogName;
        views = std::move(catalogViews);
        // Refers to the member, since the parameter has been moved from by now.
        const View& dirs = views.dirs;
        const int32_t n = dirs.GetSize();
        // Row 0 is taken as the root without a further test in Differ::Run, so a catalog without
        // rows has to stop here.
        if (n == 0) throw CommandError(Shown(name) + " has no directories");
        dirNames.Read(dirs);
        std::span<const int32_t> parents;
        // Declared outside the branch because parents may point into it until the end of the
        // method.
        std::vector<int32_t> parentRows;
        if (!dirs.GetInts(Props().parent, &parents)) {
            parentRows.resize(n);
            for (int32_t d = 0; d < n; ++d) parentRows[d] = Props().parent(dirs[d]).GetInt();
            parents = parentRows;
        }
        // A parent that does not come before its child (a damaged row)
        // leaves the directory out.
        auto parentOf = [&](int32_t d) {
            const int32_t parent = parents[d];
            // As a parent's row is smaller than its child's, links cannot form a cycle and the
            // walks over children end. What hangs below a directory left out is not reached from
            // the root either.
            return d > 0 && parent >= 0 && parent < d ? parent : -1;
        };
        // Counts go one place to the right so that the running sum yields starts. With four
        // directories whose parents are none, 0, 0 and 1, the counts are 0 2 1 0 0 and the sums 0
        // 2 3 3 3: directory 0 owns places 0 and 1, directory 1 owns place 2, and the others own
        // none.
        childStart.assign(static_cast<std::size_t>(n) + 1, 0);
        for (int32_t d = 1; d < n; ++d)
            if (const int32_t parent = parentOf(d); parent >= 0) ++childStart[parent + 1];
        for (int32_t d = 0; d < n; ++d) childStart[d + 1] += childStart[d];
        children.resize(childStart[n]);
        // The next free place for each directory, starting as 0 2 3 3 in the example. This pass
        // must accept exactly the rows that were counted, or it would write into a neighbour's
        // range.
        std::vector<int32_t> next(childStart.begin(), childStart.end() - 1);
        for (int32_t d = 1; d < n; ++d)
            if (const int32_t parent = parentOf(d); parent >= 0) children[next[parent]++] = d;
        // Each range is sorted by itself, in the same byte order as the files, because
        // Differ::Compare merges the ranges of the two sides.
        for (int32_t d = 0; d < n; ++d) {
            auto begin = children.begin() + childStart[d];
            auto end = children.begin() + childStart[d + 1];
            auto less = [&](int32_t a, int32_t b) {
                return dirNames[a] != dirNames[b] ? dirNames[a] < dirNames[b] : a < b;
            };
            if (!std::is_sorted(begin, end, less)) std::sort(begin, end, less);
        }
    }

    // An empty span for a directory without subdirectories. It points into children and is valid
    // while the Side is unchanged.
    std::span<const int32_t> Children(int32_t d) const {
        return std::span<const int32_t>(children).subspan(childStart[d],
                                                          childStart[d + 1] - childStart[d]);
    }

    // The bytes of the files in d and below.
    uint64_t BytesBelow(int32_t d) const {
        uint64_t bytes = 0;
        // An explicit stack, so a deep tree does not use up the call stack. The visiting order
        // does not matter for a sum.
        std::vector<int32_t> pending{d};
        Ints size, size2g;
        while (!pending.empty()) {
            const int32_t at = pending.back();
            pending.pop_back();
            // Lives until the end of this round, which covers every use of the two columns read
            // from it.
            const View files = Props().files(views.dirs[at]).GetView();
            size.Read(files, Props().size);
            size2g.Read(files, Props().size2g);
            for (int32_t f = 0; f < files.GetSize(); ++f) bytes += FullFileSize(size[f], size2g[f]);
            for (int32_t child : Children(at)) pending.push_back(child);
        }
        return bytes;
    }
};

// Keeps references to both sides, which must outlive it, and is made for a single Run: the counts
// are not set back to zero.
class Differ {
  public:
    Differ(const Side& oldSide, const Side& newSide, bool json)
        : old_(oldSide), new_(newSide), json_(json) {
        // The new catalog's separator is used in the paths of both sides, so removed entries are
        // joined with it as well.
        separator_ = PathSeparator(newSide.views.dirs);
    }

    void Run();
    // Meaningful once Run has returned. A directory on one side only counts as one, however much
    // it holds.
    uint64_t Differences() const { return counts_[0] + counts_[1] + counts_[2]; }

  private:
    // Work in path order: a pair of directories to compare, or a
    // directory only one side holds.
    struct Step {
        int32_t oldDir;  // -1: only in the new catalog
        int32_t newDir;  // -1: only in the old catalog
        // Empty for the root and otherwise ending in the separator, so a name can be appended
        // directly.
        std::string path;
    };

    void Compare(const Step& step);
    void File(Change change, const std::string& path, std::string_view name, uint64_t size,
              uint16_t date, uint64_t oldSize = 0, uint16_t oldDate = 0);
    void Directory(Change change, const Step& step);
    void Flush(bool always);

    const Side& old_;
    const Side& new_;
    bool json_;
    char separator_;
    // Indexed by Change: added, removed, changed.
    uint64_t counts_[3] = {0, 0, 0};
    std::vector<Step> pending_;
    // Members rather than locals, so their buffers are reused from one directory to the next.
    Files oldFiles_, newFiles_;
    std::string path_;
    std::string out_;
};

void Differ::Run() {
    // The roots are paired whatever they are called; their names are neither compared nor printed.
    pending_.push_back({0, 0, std::string()});
    while (!pending_.empty()) {
        // Moved out and popped before the work starts, because Compare pushes onto the same vector
        // and a reference to its last element could dangle.
        Step step = std::move(pending_.back());
        pending_.pop_back();
        if (step.oldDir < 0)
            Directory(Change::kAdded, step);
        else if (step.newDir < 0)
            Directory(Change::kRemoved, step);
        else
            Compare(step);
        Flush(false);
    }
    if (json_) {
        // The summary is written even when all three counts are zero.
        out_ += "{\"added\":" + std::to_string(counts_[0]) +
                ",\"removed\":" + std::to_string(counts_[1]) +
                ",\"changed\":" + std::to_string(counts_[2]) + "}\n";
    } else {
        out_ += std::to_string(counts_[0]) + " added, " + std::to_string(counts_[1]) +
                " removed, " + std::to_string(counts_[2]) + " changed\n";
    }
    Flush(true);
}

// Old files a, b, d against new files b, c give: a removed, b compared, c added, d removed. Both
// lists must be in byte order, or equal names would miss each other.
void Differ::Compare(const Step& step) {
    oldFiles_.Read(old_.views.dirs, step.oldDir);
    newFiles_.Read(new_.views.dirs, step.newDir);
    const std::vector<int32_t>& a = oldFiles_.order;
    const std::vector<int32_t>& b = newFiles_.order;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() || j < b.size()) {
        // The index tests come first so that neither list is read past its end. If neither flag is
        // set, both lists have an entry and the names are equal.
        const bool takeOld =
            j >= b.size() || (i < a.size() && oldFiles_.names[a[i]] < newFiles_.names[b[j]]);
        const bool takeNew =
            i >= a.size() || (j < b.size() && newFiles_.names[b[j]] < oldFiles_.names[a[i]]);
        if (takeOld) {
            const int32_t f = a[i++];
            File(Change::kRemoved, step.path, oldFiles_.names[f], oldFiles_.Size(f),
                 oldFiles_.Date(f));
        } else if (takeNew) {
            const int32_t f = b[j++];
            File(Change::kAdded, step.path, newFiles_.names[f], newFiles_.Size(f),
                 newFiles_.Date(f));
        } else {
            // Repeated names pair off one by one: two old files x against one new x compare the
            // first pair and report the second old one as removed.
            const int32_t fo = a[i++];
            const int32_t fn = b[j++];
            // Only size and date decide; a pair that agrees in both produces no output.
            if (oldFiles_.Size(fo) != newFiles_.Size(fn) ||
                oldFiles_.Date(fo) != newFiles_.Date(fn))
                File(Change::kChanged, step.path, newFiles_.names[fn], newFiles_.Size(fn),
                     newFiles_.Date(fn), oldFiles_.Size(fo), oldFiles_.Date(fo));
        }
    }
    // The subdirectories merged by name, pushed so that they come off the
    // stack in name order.
    const std::span<const int32_t> oc = old_.Children(step.oldDir);
    const std::span<const int32_t> nc = new_.Children(step.newDir);
    std::vector<Step> steps;
    i = 0;
    j = 0;
    while (i < oc.size() || j < nc.size()) {
        // The empty text for a finished list is only a filler: the index tests below decide before
        // it could be taken for a name.
        const std::string_view on = i < oc.size() ? old_.dirNames[oc[i]] : std::string_view();
        const std::string_view nn = j < nc.size() ? new_.dirNames[nc[j]] : std::string_view();
        if (j >= nc.size() || (i < oc.size() && on < nn)) {
            steps.push_back({oc[i++], -1, step.path + std::string(on) + separator_});
        } else if (i >= oc.size() || nn < on) {
            steps.push_back({-1, nc[j++], step.path + std::string(nn) + separator_});
        } else {
            steps.push_back({oc[i++], nc[j++], step.path + std::string(nn) + separator_});
        }
    }
    // Subdirectories a, b, c are pushed as c, b, a. The children of a later land on top of b, so
    // everything below a is done before b starts.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) pending_.push_back(std::move(*it));
}

// The old size and date are used for kChanged only; other calls leave them at zero.
void Differ::File(Change change, const std::string& path, std::string_view name, uint64_t size,
                  uint16_t date, uint64_t oldSize, uint16_t oldDate) {
    ++counts_[static_cast<int>(change)];
    path_.assign(path).append(name);
    if (json_) {
        // A removed file is named under the old catalog, an added or changed one under the new.
        const std::string& catalog = change == Change::kRemoved ? old_.name : new_.name;
        out_ += "{\"change\":\"";
        out_ += ChangeName(change);
        out_ += "\",";
        // The record is appended as a complete object, so its opening brace is cut out afterwards
        // to let its fields continue the object begun here. An offset is kept because appending
        // may move the buffer.
        const std::size_t at = out_.size();
        AppendJsonRecord({catalog, path_, name, EntryType::File, size, date}, out_);
        out_.erase(at, 1);  // the record's opening brace
        if (change == Change::kChanged) {
            out_.resize(out_.size() - 2);  // its closing brace and line end
            out_ += ",\"old_size\":" + std::to_string(oldSize) + ",\"old_date\":";
            // A zero date becomes null, without quotes.
            out_ += oldDate != 0 ? "\"" + IsoDate(oldDate) + "\"" : std::string("null");
            out_ += "}\n";
        }
        return;
    }
    out_ += ChangeName(change);
    out_ += '\t';
    out_ += ShownField(path_, separator_ == '\\');
    out_ += '\t';
    out_ += std::to_string(size);
    out_ += '\t';
    out_ += IsoDate(date);
    // A changed file has six fields, the old size and date coming last; the other lines have four.
    if (change == Change::kChanged) {
        out_ += '\t';
        out_ += std::to_string(oldSize);
        out_ += '\t';
        out_ += IsoDate(oldDate);
    }
    out_ += '\n';
}

// Subdirectories are not pushed, so nothing below this directory gets a line of its own; its files
// show up only in the byte total.
void Differ::Directory(Change change, const Step& step) {
    ++counts_[static_cast<int>(change)];
    const Side& side = change == Change::kRemoved ? old_ : new_;
    const int32_t d = change == Change::kRemoved ? step.oldDir : step.newDir;
    const uint64_t bytes = side.BytesBelow(d);
    if (json_) {
        out_ += "{\"change\":\"";
        out_ += ChangeName(change);
        out_ += "\",";
        const std::size_t at = out_.size();
        AppendJsonRecord({side.name, step.path, side.dirNames[d], EntryType::Directory, bytes, 0},
                         out_);
        // Joins the record to the object begun above, as in File.
        out_.erase(at, 1);
        return;
    }
    out_ += ChangeName(change);
    out_ += '\t';
    out_ += ShownField(step.path, separator_ == '\\');
    out_ += '\t';
    out_ += std::to_string(bytes);
    // The last tab leaves an empty date field, so the line has as many fields as one for an added
    // or removed file.
    out_ += "\t\n";
}

// Without always, text is held back until it reaches 65536 bytes. The size is tested between
// steps, so one large directory can exceed it.
void Differ::Flush(bool always) {
    if (!always && out_.size() < 1 << 16) return;
    Out(out_);
    out_.clear();
}

}  // namespace

// For views that are already loaded. Both sides are filled before the Differ is made, as its
// constructor reads the new side's directories.
int DiffCatalogs(const std::string& oldName, CatalogViews oldViews, const std::string& newName,
                 CatalogViews newViews, bool json) {
    Side oldSide;
    Side newSide;
    oldSide.Take(oldName, std::move(oldViews));
    newSide.Take(newName, std::move(newViews));
    Differ differ(oldSide, newSide, json);
    differ.Run();
    // Equal catalogs give kExitOk and differing ones kExitNothing.
    return differ.Differences() == 0 ? kExitOk : kExitNothing;
}

int RunDiff(const ParsedArgs& args) {
    Side oldSide;
    Side newSide;
    // Any failure to read either catalog is an error (status 2), as for diff.
    for (int i = 0; i < 2; ++i) {
        // The first positional is the old catalog and the second the new one.
        const CatalogRef ref = ExistingCatalog(args, args.positionals[i]);
        try {
            (i == 0 ? oldSide : newSide).Read(ref.Path());
        } catch (const CommandError&) {
            // Passed on unchanged, such as the error for a catalog without directories. This
            // handler has to precede the general one, which would wrap the message again.
            throw;
        } catch (const std::exception& error) {
            // A file error names the file already: it is not named twice.
            std::string_view cause = error.what();
            // With a shown name of "a", the cause "a: read error" is cut to "read error" before
            // the name is put in front again.
            const std::string named = ref.Shown() + ": ";
            if (cause.starts_with(named)) cause.remove_prefix(named.size());
            throw CommandError("ravlin diff: cannot read " + Shown(ref.Shown()) + ": " +
                               std::string(cause));
        }
    }
    Differ differ(oldSide, newSide, args.Has("--json"));
    differ.Run();
    return differ.Differences() == 0 ? kExitOk : kExitNothing;
}

}  // namespace ravlin::cli
