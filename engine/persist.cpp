// Commit invariant: nothing the current header points to is overwritten
// before the new header is on disk. Every block a commit writes (changed
// columns, the new tree) is allocated from the free-space list of the state
// that the header on disk describes, which holds only space that state does
// not use; the old state's blocks become free only after the new header has
// been written and synced. The order is always: data, sync, header, sync,
// truncate.

#include "engine/persist.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/column.h"
#include "engine/field.h"
#include "engine/file.h"
#include "engine/handler.h"
#include "engine/int_codec.h"
#include "engine/stored_table.h"
#include "engine/table.h"

namespace ravlin {

namespace {

constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kOpenEnd = 0xFFFFFFFFu;
constexpr uint32_t kBufferSize = 1024;
// Leaves room for one varint of up to five bytes after every check.
constexpr uint32_t kWriteThreshold = kBufferSize - 5;

[[noreturn]] void Damaged(FileStrategy* strategy, const std::string& what) {
    throw FileException(FileException::Cause::damaged, -1, strategy->FileName(), what);
}

// The deepest bracket nesting of a structure text.
int NestingDepth(const std::string& text) {
    int depth = 0, deepest = 0;
    for (char c : text) {
        if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
        if ((c == ']' || c == '}') && depth > 0) --depth;
    }
    return deepest;
}

}  // namespace

int EncodeVarint(uint32_t value, uint8_t* out) {
    int groups = 1;
    while (groups < 5 && (value >> (7 * groups)) != 0) ++groups;
    for (int g = groups - 1; g > 0; --g) *out++ = static_cast<uint8_t>((value >> (7 * g)) & 0x7F);
    *out = static_cast<uint8_t>((value & 0x7F) | 0x80);
    return groups;
}

// ---------------------------------------------------------------------------
// FreeSpaceList

FreeSpaceList::FreeSpaceList() : entries{0, 0, kHeaderSize, kOpenEnd} {}

uint32_t FreeSpaceList::Allocate(uint32_t n) {
    for (std::size_t i = 2; i < entries.size(); i += 2) {
        uint64_t start = entries[i];
        bool last = i + 2 == entries.size();
        // The open-ended last range always stays, so a block may not end at
        // its end: the file cannot pass 4 GiB.
        if (last ? start + n < entries[i + 1] : start + n <= entries[i + 1]) {
            if (start + n == entries[i + 1]) {
                entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i),
                              entries.begin() + static_cast<std::ptrdiff_t>(i + 2));
            } else {
                entries[i] = static_cast<uint32_t>(start + n);
            }
            return static_cast<uint32_t>(start);
        }
    }
    return 0;
}

bool FreeSpaceList::Claim(uint32_t start, uint32_t n) {
    if (n == 0) return true;
    uint64_t end = static_cast<uint64_t>(start) + n;
    // The last pair whose start is at or below `start`. A load claims the
    // columns mostly in file order, so the pair of the last claim (or the
    // one after it) usually holds `start`: pairs are sorted and do not
    // touch, so a pair that holds it is the one a search would find.
    std::size_t i = hint;
    if (!(i > 0 && i + 1 < entries.size() && entries[i] <= start && start < entries[i + 1])) {
        std::size_t pairs = entries.size() / 2;
        std::size_t low = 0, high = pairs;
        while (high - low > 1) {
            std::size_t mid = (low + high) / 2;
            if (entries[2 * mid] <= start) {
                low = mid;
            } else {
                high = mid;
            }
        }
        i = 2 * low;
    }
    if (i == 0 || end > entries[i + 1]) return false;
    auto at = entries.begin() + static_cast<std::ptrdiff_t>(i);
    hint = i;
    if (entries[i] == start && entries[i + 1] == end) {
        entries.erase(at, at + 2);
    } else if (entries[i] == start) {
        entries[i] = static_cast<uint32_t>(end);
    } else if (entries[i + 1] == end) {
        entries[i + 1] = start;
        hint = i + 2;
    } else {
        uint32_t oldEnd = entries[i + 1];
        entries[i + 1] = start;
        uint32_t tail[2] = {static_cast<uint32_t>(end), oldEnd};
        entries.insert(at + 2, tail, tail + 2);
        hint = i + 2;
        if (entries.size() > kPruneAbove) Prune();
    }
    return true;
}

void FreeSpaceList::Prune() {
    for (int shift = 12; shift >= 6 && entries.size() >= kPruneTarget; --shift) {
        uint32_t threshold = End() >> shift;
        std::vector<uint32_t> kept;
        kept.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); i += 2) {
            bool edge = i == 0 || i + 2 == entries.size();
            if (edge || entries[i + 1] - entries[i] > threshold) {
                kept.push_back(entries[i]);
                kept.push_back(entries[i + 1]);
            }
        }
        entries.swap(kept);
    }
}

// ---------------------------------------------------------------------------
// Layout: what the tree walks need of one structure, worked out once per
// structure rather than once per instance (a catalog has one instance per
// directory, all of a single structure).

namespace {

struct Layout {
    // The type letter of each row field ('V' for a nested view).
    std::string types;
    // For each row field, the layout of its nested view's structure (null
    // unless 'V').
    std::vector<const Layout*> nested;
    // For each row field, whether its first column's size must give an
    // integer width (numbers, the lengths of bytes, and fields without a
    // type letter).
    std::vector<bool> numbers;
    uint32_t views = 0;
    uint32_t bytesFields = 0;
    uint32_t others = 0;

    int NumFields() const { return static_cast<int>(types.size()); }

    // The facts words of one instance with `rows` rows: a word per nested
    // row, and a size and position per column (bytes fields have two).
    uint64_t Words(uint64_t rows) const { return rows * views + 4u * bytesFields + 2u * others; }

    // The memory that the facts of one instance with `rows` rows take, and
    // its tables when built: a few words of facts, a word and an entry per
    // nested row, an offset per bytes value, and for every value a word,
    // which is what a value costs once it is read into memory (a sorted
    // copy of a column, a view that outlives its storage).
    uint64_t Cost(uint64_t rows) const {
        const auto fields = static_cast<uint64_t>(std::max(NumFields(), 1));
        return sizeof(TreeFacts::Instance) + rows * fields * sizeof(uint32_t) +
               rows * views * StoredTable::kEntrySize + rows * bytesFields * sizeof(uint32_t) +
               Words(rows) * sizeof(uint32_t);
    }
};

// The layouts of a structure and of every structure nested in it, made on
// first request and kept for one load or one commit.
class Layouts {
  public:
    const Layout& Of(const Field* structure) {
        auto found = made.find(structure);
        if (found != made.end()) return *found->second;
        // Entered before its nested layouts are made, so that a field that
        // lists itself cannot recurse without end.
        Layout& layout = *made.emplace(structure, std::make_unique<Layout>()).first->second;
        const int fields = structure->NumRowFields();
        layout.types.reserve(static_cast<std::size_t>(fields));
        layout.nested.assign(static_cast<std::size_t>(fields), nullptr);
        for (int j = 0; j < fields; ++j) {
            const Field* field = structure->RowField(j);
            const char type = StoredTable::TypeOf(field);
            layout.types.push_back(type);
            layout.numbers.push_back(type == 'I' || type == 'F' || type == 'D' || type == 'B' ||
                                     type == '\0');
            if (type == 'V') {
                ++layout.views;
                layout.nested[static_cast<std::size_t>(j)] = &Of(field);
            } else if (type == 'B') {
                ++layout.bytesFields;
            } else {
                ++layout.others;
            }
        }
        return layout;
    }

  private:
    std::unordered_map<const Field*, std::unique_ptr<Layout>> made;
};

}  // namespace

// ---------------------------------------------------------------------------
// TreeStream: the tree's bytes for one load or one commit.

class TreeStream {
  public:
    TreeStream(Persist* owner, bool inlineForm)
        : persist(owner), strategy(owner->strategy), inlineColumns(inlineForm) {}

    // --- reading ---

    uint8_t ReadByte() {
        if (cursor == limit) Refill();
        return buffer[cursor++];
    }

    uint32_t ReadVarint() {
        // Most numbers lie wholly in the buffer and start with no marker.
        if (limit - cursor >= 5 && buffer[cursor] != 0) {
            uint32_t value = 0;
            for (int count = 1;; ++count) {
                const uint8_t byte = buffer[cursor++];
                value = value * 128 + byte;
                if (byte & 0x80) return value - 128;
                if (count == 5) Damaged(strategy, "the tree holds a number longer than five bytes");
            }
        }
        return ReadVarintSlowly();
    }

    uint32_t ReadVarintSlowly() {
        uint8_t byte = ReadByte();
        while (byte == 0) {
            // A continuation marker: the stream goes on at the next listed
            // position.
            if (continuations.empty())
                Damaged(strategy, "the tree has a marker with nowhere to go");
            ClaimRun();
            position = runStart = continuations.front();
            continuations.erase(continuations.begin());
            cursor = limit = 0;
            byte = ReadByte();
        }
        uint32_t value = 0;
        for (int count = 1;; ++count) {
            value = value * 128 + byte;
            if (byte & 0x80) break;
            if (count == 5) Damaged(strategy, "the tree holds a number longer than five bytes");
            byte = ReadByte();
        }
        return value - 128;
    }

    // Steps over the `n` bytes of a column inside the stream; returns where
    // they start in the file.
    uint32_t Skip(uint32_t n) {
        uint32_t at = LogicalPosition();
        if (n > fileLength || at > fileLength - n) {
            Damaged(strategy, "a column runs past the end of the file");
        }
        if (n <= limit - cursor) {
            cursor += n;
        } else {
            position = at + n;
            cursor = limit = 0;
        }
        return at;
    }

    std::string ReadStructure(uint32_t at) {
        position = at;
        if (!inlineColumns) runStart = at;
        for (uint32_t next; (next = ReadVarint()) != 0;) {
            if (next < kHeaderSize || next >= fileLength) {
                Damaged(strategy, "the tree continues outside the file");
            }
            if (continuations.size() >= 4096) Damaged(strategy, "the tree has too many blocks");
            continuations.push_back(next);
        }
        uint32_t length = ReadVarint();
        if (length > fileLength) Damaged(strategy, "the structure text is longer than the file");
        std::string text(length, '\0');
        for (uint32_t i = 0; i < length; ++i) text[i] = static_cast<char>(ReadByte());
        if (!continuations.empty()) {
            ClaimRun();
            position = runStart = continuations.front();
            continuations.erase(continuations.begin());
            cursor = limit = 0;
        }
        return text;
    }

    // Marks the stream's current run [runStart, here) used.
    void ClaimRun() {
        if (runStart == 0) return;
        uint32_t end = LogicalPosition();
        if (end > runStart && !freeSpace.Claim(runStart, end - runStart)) {
            Damaged(strategy, "the tree overlaps other data");
        }
        runStart = 0;
    }

    void ClaimColumn(uint32_t at, uint32_t size) {
        if (at < kHeaderSize || at > fileLength || size > fileLength - at) {
            Damaged(strategy, "a column lies outside the file");
        }
        if (!freeSpace.Claim(at, size)) Damaged(strategy, "two blocks of the file overlap");
    }

    // Adds what loading (and building the tables on first use) will
    // allocate; a file that needs more than its bound is damaged.
    void Charge(uint64_t bytes) {
        charged += bytes;
        if (charged > Persist::LoadBound(fileLength)) {
            Damaged(strategy, "the file describes more rows than its size allows");
        }
    }

    uint32_t LogicalPosition() const { return position - (limit - cursor); }

    // --- writing ---

    void WriteVarint(uint32_t value) {
        if (cursor >= kWriteThreshold) FlushBuffer();
        cursor += static_cast<uint32_t>(EncodeVarint(value, buffer + cursor));
    }

    void WriteBytes(const void* source, uint32_t n) {
        if (cursor + n > kWriteThreshold) {
            FlushBuffer();
            Emit(source, n);
        } else {
            std::memcpy(buffer + cursor, source, n);
            cursor += n;
        }
    }

    void FlushBuffer() {
        Emit(buffer, cursor);
        cursor = 0;
    }

    // A commit keeps the whole tree in memory until its block is
    // allocated: only then, with every column placed, is its size known.
    void Emit(const void* bytes, uint32_t n) {
        const auto* data = static_cast<const uint8_t*>(bytes);
        recorded.insert(recorded.end(), data, data + n);
    }

    uint32_t Allocate(uint32_t n) {
        uint32_t at = persist->freeSpace->Allocate(n);
        if (at == 0) {
            throw FileException(FileException::Cause::diskFull, -1, strategy->FileName(),
                                "the file would grow past 4 GiB");
        }
        freeSpace.Claim(at, n);
        return at;
    }

    void Claim(uint32_t at, uint32_t n) { freeSpace.Claim(at, n); }

    // Saves a column at `at`. Columns allocated one after the other are
    // gathered into one buffer, so that a commit of many small columns
    // makes few large writes.
    void SaveColumn(Column* column, uint32_t at) {
        uint32_t size = column->Size();
        if (!pending.empty() &&
            (at != pendingAt + pending.size() || pending.size() + size > kPendingLimit)) {
            WritePending();
        }
        if (size >= kPendingLimit) {
            column->SaveAt(at);
            return;
        }
        if (pending.empty()) pendingAt = at;
        std::size_t start = pending.size();
        pending.resize(start + size);
        column->CopyOut(0, pending.data() + start, size);
        column->MarkSaved(at);
    }

    void WritePending() {
        if (pending.empty()) return;
        strategy->Seek(pendingAt);
        for (std::size_t done = 0; done < pending.size();) {
            uint32_t n =
                static_cast<uint32_t>(std::min<std::size_t>(pending.size() - done, 1u << 20));
            strategy->Write(pending.data() + done, n);
            done += n;
        }
        pending.clear();
    }

    // Starts the tree: an empty continuation list and the structure text.
    void WriteStructure(const std::string& text) {
        cursor = 0;
        WriteVarint(0);
        WriteVarint(static_cast<uint32_t>(text.size()));
        WriteBytes(text.data(), static_cast<uint32_t>(text.size()));
    }

    // Writes the recorded tree into a block of exactly its size; returns
    // the block's position.
    uint32_t WriteRecordedTree() {
        if (recorded.size() > kOpenEnd) {
            throw FileException(FileException::Cause::diskFull, -1, strategy->FileName(),
                                "the file would grow past 4 GiB");
        }
        uint32_t at = Allocate(static_cast<uint32_t>(recorded.size()));
        strategy->Seek(at);
        for (std::size_t done = 0; done < recorded.size();) {
            uint32_t n =
                static_cast<uint32_t>(std::min<std::size_t>(recorded.size() - done, 1u << 20));
            strategy->Write(recorded.data() + done, n);
            done += n;
        }
        return at;
    }

    Persist* persist;
    FileStrategy* strategy;
    bool inlineColumns;
    uint8_t buffer[kBufferSize];
    uint32_t cursor = 0;
    uint32_t limit = 0;
    uint32_t position = 0;
    std::vector<uint8_t> recorded;
    FreeSpaceList freeSpace;
    uint32_t runStart = 0;
    std::vector<uint32_t> continuations;
    uint32_t fileLength = 0;
    uint64_t charged = 0;

    // Commit bookkeeping.
    static constexpr std::size_t kPendingLimit = std::size_t{1} << 20;
    std::vector<uint8_t> pending;
    uint32_t pendingAt = 0;
    bool changed = false;
    std::vector<Column*> saved;
    std::vector<Column*> written;

  private:
    void Refill() {
        if (position >= fileLength) Damaged(strategy, "the file ends inside its tree");
        strategy->Seek(position);
        uint32_t got = strategy->Read(buffer, std::min(kBufferSize, fileLength - position));
        if (got == 0) Damaged(strategy, "the file ends inside its tree");
        position += got;
        cursor = 0;
        limit = got;
    }
};

// ---------------------------------------------------------------------------
// Loading

namespace {

// Integer columns (and the lengths of bytes) tell their width by their size
// and row count; a size that no width gives is damage, found here rather
// than when the table is first built. Only widths below 128 bits round to
// one that has an accessor (see WidthFromSize and AccessorIndex): a size
// of 16 bytes or more per row gives none.
void CheckWidth(TreeStream& in, uint32_t size, uint32_t rows) {
    if (rows > 0 && size >= uint64_t{16} * rows) {
        Damaged(in.strategy, "a number column is larger than its row count allows");
    }
}

// Reads the entries of one instance of `layout`'s structure with `rows`
// rows into the facts, from row field `from` on (the root skips its
// reserved view); returns the instance.
uint32_t LoadInstance(TreeStream& in, TreeFacts& facts, const Layout& layout, uint32_t rows,
                      int depth, int from = 0) {
    if (depth > Persist::kMaxDepth) Damaged(in.strategy, "views nest too deeply");
    // Every row of a nested-view field takes at least one byte of the tree.
    if (layout.views != 0 && rows > in.fileLength) {
        Damaged(in.strategy, "a view claims more rows than its file holds");
    }
    in.Charge(layout.Cost(rows));
    if (facts.instances.size() >= 0xFFFFFFFFu) Damaged(in.strategy, "the tree is too large");
    auto id = static_cast<uint32_t>(facts.instances.size());
    std::size_t word = facts.words.size();
    facts.instances.push_back(TreeFacts::Instance{rows, static_cast<uint32_t>(word)});
    facts.words.resize(word + layout.Words(rows));
    const int fields = layout.NumFields();
    for (int j = from; j < fields; ++j) {
        const char type = layout.types[static_cast<std::size_t>(j)];
        if (type == 'V') {
            const Layout& nested = *layout.nested[static_cast<std::size_t>(j)];
            for (uint32_t r = 0; r < rows; ++r) {
                uint32_t n = in.ReadVarint();
                uint32_t child = 0;
                if (n > static_cast<uint32_t>(INT32_MAX)) {
                    Damaged(in.strategy, "a view claims more rows than a view may hold");
                }
                if (n != 0) child = LoadInstance(in, facts, nested, n, depth + 1);
                facts.words[word++] = child;
            }
            continue;
        }
        // The root's own values are never read as numbers.
        const bool number = from == 0 && layout.numbers[static_cast<std::size_t>(j)];
        for (int k = 0; k < (type == 'B' ? 2 : 1); ++k) {
            uint32_t size = in.ReadVarint();
            uint32_t at = 0;
            if (size != 0) {
                if (in.inlineColumns) {
                    at = in.Skip(size);
                } else {
                    at = in.ReadVarint();
                    in.ClaimColumn(at, size);
                }
                if (k == 0 && number) CheckWidth(in, size, rows);
            }
            facts.words[word++] = size;
            facts.words[word++] = at;
        }
    }
    return id;
}

// Takes the properties of every nested structure at once, so that a file
// naming more of them than can be held is refused when it is opened.
void TakeProperties(StoreContext& context, const Field* structure) {
    context.PropertiesOf(structure);
    for (int j = 0; j < structure->NumRowFields(); ++j) {
        const Field* field = structure->RowField(j);
        if (StoredTable::TypeOf(field) == 'V' && field != structure) TakeProperties(context, field);
    }
}

// Builds every table of the tree (the stream form: its columns lie inside
// the old tree and must all be written anew).
void BuildAll(StoredTable* node) {
    for (int j = node->IsRoot() ? 1 : 0; j < node->NumColumns(); ++j) {
        if (node->TypeAt(j) != 'V') continue;
        int32_t rows = node->NumRows();
        for (int32_t r = 0; r < rows; ++r) {
            StoredTable::Nested entry = node->NestedAt(j, r);
            if (entry.table == nullptr && entry.facts == 0) continue;
            StoredTable* nested = node->Subtable(j, r);
            nested->KeepBuilt();
            BuildAll(nested);
        }
    }
}

}  // namespace

uint64_t Persist::LoadBound(uint64_t fileLength) {
    return kLoadBytesPerFileByte * fileLength + kLoadBytesConstant;
}

Persist::Persist(FileStrategy* fileStrategy)
    : strategy(fileStrategy),
      context(fileStrategy),
      freeSpace(std::make_unique<FreeSpaceList>()),
      root(new (context.Arena()) StoredTable(&context)) {
    root->SetStructure("");
}

Persist::~Persist() {
    root.reset();
}

void Persist::RememberFileState() {
    knownLength = strategy->FileLength();
    knownHeader.assign(kHeaderSize, 0);
    uint32_t got = 0;
    if (knownLength > 0) {
        strategy->Seek(0);
        got = strategy->Read(knownHeader.data(), kHeaderSize);
    }
    knownHeader.resize(got);
}

void Persist::CheckFileUnchanged() {
    std::vector<uint8_t> expected = knownHeader;
    uint64_t expectedLength = knownLength;
    RememberFileState();
    if (knownHeader != expected || knownLength != expectedLength) {
        knownHeader = expected;
        knownLength = expectedLength;
        throw FileException(FileException::Cause::changedOnDisk, -1, strategy->FileName(),
                            "the file was changed by another program since it was opened");
    }
}

int Persist::Load() {
    RememberFileState();
    freeSpace = std::make_unique<FreeSpaceList>();
    root->SetStructure("");
    TreeFacts& facts = context.Facts();
    facts.Clear();
    bool little =
        knownHeader.size() == kHeaderSize && knownHeader[0] == 0x4A && knownHeader[1] == 0x4C;
    bool big =
        knownHeader.size() == kHeaderSize && knownHeader[0] == 0x4C && knownHeader[1] == 0x4A;
    if (!little && !big) return 0;
    if (knownLength > kOpenEnd) Damaged(strategy, "the file is larger than 4 GiB");
    strategy->byteOrderSwapped = big;
    uint32_t at =
        static_cast<uint32_t>(knownHeader[4]) | static_cast<uint32_t>(knownHeader[5]) << 8 |
        static_cast<uint32_t>(knownHeader[6]) << 16 | static_cast<uint32_t>(knownHeader[7]) << 24;
    bool streamForm = at == 0;
    if (!streamForm && (at < kHeaderSize || at >= knownLength)) {
        Damaged(strategy, "the header points outside the file");
    }

    TreeStream in(this, streamForm);
    in.fileLength = static_cast<uint32_t>(knownLength);
    std::string text = in.ReadStructure(streamForm ? kHeaderSize : at);
    if (NestingDepth(text) > kMaxDepth) Damaged(strategy, "views nest too deeply");
    root->SetStructure(text);
    const Field* structure = root->Structure();
    try {
        for (int i = 1; i < structure->NumRowFields(); ++i) {
            if (root->TypeAt(i) == 'V') TakeProperties(context, structure->RowField(i));
        }
        // The root's fields are read as those of an instance of one row,
        // and the root, always built, takes them at once.
        Layouts layouts;
        uint32_t top = LoadInstance(in, facts, layouts.Of(structure), 1, 1, 1);
        const uint32_t* word = facts.words.data() + facts.instances[top].first;
        for (int i = 1; i < structure->NumRowFields(); ++i) {
            char type = root->TypeAt(i);
            if (type == 'V') {
                uint32_t child = *word++;
                root->SetNestedFacts(i, 0, static_cast<int32_t>(facts.instances[child].rows),
                                     child);
                continue;
            }
            for (int k = 0; k < (type == 'B' ? 2 : 1); ++k, word += 2) {
                Column* column = k == 0 ? root->ColumnAt(i) : root->ColumnAt(i)->AuxColumn();
                if (word[0] == 0) continue;
                column->SetStored(word[1], word[0]);
                if (streamForm) column->MarkDirty();
            }
        }
    } catch (...) {
        facts.Clear();
        root->SetStructure("");
        throw;
    }
    if (streamForm) {
        facts.inlineColumns = true;
        try {
            BuildAll(root.get());
        } catch (...) {
            root->SetStructure("");
            facts.Clear();
            throw;
        }
        // Everything after the header stays in use until a commit has
        // written the random-access form behind it and moved the header.
        in.freeSpace = FreeSpaceList();
        if (knownLength > kHeaderSize) {
            in.freeSpace.Claim(kHeaderSize, static_cast<uint32_t>(knownLength) - kHeaderSize);
        }
    } else {
        in.ClaimRun();
    }
    *freeSpace = in.freeSpace;
    return 1;
}

// ---------------------------------------------------------------------------
// Committing

namespace {

// The tree a commit writes is walked for two jobs with one walk: a
// TreeWriter puts it into the stream, a TreeMeasurer adds up what loading it
// will cost. A sink is told, in the tree's order:
// - Instance(layout, rows): the row count of a nested instance (rows > 0);
// - Empty(): a row without a nested view, or with one of no rows;
// - StoredColumn(size, at): a column of an instance never built, where it
//   lies in the file;
// - TableColumn(column): a column of a built table, true when it changed;
// - TableDone(node, changed): after the columns of a built table.

template <class Sink>
void WalkFacts(Sink& sink, const TreeFacts& facts, const Layout& layout, uint32_t id) {
    const TreeFacts::Instance& instance = facts.instances[id];
    sink.Instance(layout, instance.rows);
    const uint32_t* word = facts.words.data() + instance.first;
    for (int j = 0; j < layout.NumFields(); ++j) {
        const char type = layout.types[static_cast<std::size_t>(j)];
        if (type == 'V') {
            const Layout& nested = *layout.nested[static_cast<std::size_t>(j)];
            for (uint32_t r = 0; r < instance.rows; ++r, ++word) {
                if (*word == 0) {
                    sink.Empty();
                } else {
                    WalkFacts(sink, facts, nested, *word);
                }
            }
            continue;
        }
        for (int k = 0; k < (type == 'B' ? 2 : 1); ++k, word += 2) {
            sink.StoredColumn(word[0], word[1]);
        }
    }
}

// Walks all `rows` rows of `node` from row field `from` on: built tables
// through their columns, the instances never built through their facts
// (their columns stay where they are).
template <class Sink>
void WalkTable(Sink& sink, const TreeFacts& facts, const Layout& layout, StoredTable* node,
               int from, int32_t rows) {
    bool changed = false;
    for (int i = from; i < node->NumColumns(); ++i) {
        const char type = node->TypeAt(i);
        if (type == 'V') {
            const Layout& nested = *layout.nested[static_cast<std::size_t>(i)];
            for (int32_t r = 0; r < rows; ++r) {
                const StoredTable::Nested entry = node->NestedAt(i, r);
                if (entry.table != nullptr && entry.rows != 0) {
                    sink.Instance(nested, static_cast<uint32_t>(entry.rows));
                    WalkTable(sink, facts, nested, entry.table, 0, entry.rows);
                } else if (entry.table == nullptr && entry.facts != 0) {
                    WalkFacts(sink, facts, nested, entry.facts);
                } else {
                    sink.Empty();
                }
            }
            continue;
        }
        Column* column = node->ColumnAt(i);
        changed |= sink.TableColumn(column);
        if (type == 'B') changed |= sink.TableColumn(column->AuxColumn());
    }
    sink.TableDone(node, changed);
}

// Writes the tree: changed columns go into free space as the walk meets
// them, unchanged ones are claimed where they lie.
class TreeWriter {
  public:
    explicit TreeWriter(TreeStream& stream) : out(stream) {}

    void Instance(const Layout&, uint32_t rows) { out.WriteVarint(rows); }
    void Empty() { out.WriteVarint(0); }
    void StoredColumn(uint32_t size, uint32_t at) {
        out.WriteVarint(size);
        if (size == 0) return;
        out.Claim(at, size);
        out.WriteVarint(at);
    }
    bool TableColumn(Column* column) {
        const bool dirty = column->IsDirty();
        if (dirty) out.changed = true;
        const uint32_t size = column->Size();
        out.WriteVarint(size);
        out.written.push_back(column);
        if (size == 0) return dirty;
        if (dirty) {
            const uint32_t at = out.Allocate(size);
            out.saved.push_back(column);
            out.SaveColumn(column, at);
        } else {
            out.Claim(column->Position(), size);
        }
        out.WriteVarint(column->Position());
        return dirty;
    }
    // A table whose columns moved: the facts it was built from no longer
    // hold.
    void TableDone(StoredTable* node, bool changed) {
        if (changed) node->KeepBuilt();
    }

  private:
    TreeStream& out;
};

// What loading the tree about to be written will cost (as TreeStream
// charges it) and the fewest bytes the file can have: a commit refuses,
// before it writes anything, a tree that its own loader would refuse.
struct TreeMeasurer {
    uint64_t charge = 0;
    uint64_t bytes = 0;

    void Instance(const Layout& layout, uint32_t rows) {
        charge += layout.Cost(rows);
        bytes += 1;
    }
    void Empty() { bytes += 1; }
    void StoredColumn(uint32_t size, uint32_t) { bytes += 1 + uint64_t{size}; }
    bool TableColumn(Column* column) {
        bytes += 1 + uint64_t{column->Size()};
        return false;
    }
    void TableDone(StoredTable*, bool) {}
};

std::string UserStructure(const Field* rootField) {
    std::string text = rootField->Describe();
    if (text.size() <= 7) return {};
    return text.substr(6, text.size() - 7);
}

}  // namespace

int Persist::Commit() {
    strategy->LockForCommit();
    int result;
    try {
        CheckFileUnchanged();
        result = CommitLocked();
    } catch (...) {
        strategy->UnlockAfterCommit();
        throw;
    }
    strategy->UnlockAfterCommit();
    return result;
}

void Persist::CheckLoadable() {
    std::string text = UserStructure(root->Structure());
    if (NestingDepth(text) > kMaxDepth) {
        throw FileException(FileException::Cause::generic, -1, strategy->FileName(),
                            "views nest more than " + std::to_string(kMaxDepth) +
                                " deep, which a file cannot hold");
    }
    TreeMeasurer m;
    m.bytes = kHeaderSize + text.size() + 2;
    Layouts layouts;
    WalkTable(m, context.Facts(), layouts.Of(root->Structure()), root.get(), 1, 1);
    if (m.charge > LoadBound(m.bytes)) {
        throw FileException(FileException::Cause::generic, -1, strategy->FileName(),
                            "the views hold more rows than a file of their size may describe");
    }
}

int Persist::CommitLocked() {
    FreeSpaceList before = *freeSpace;
    CheckLoadable();
    TreeStream out(this, false);
    bool headerWritten = false;
    try {
        std::string text = UserStructure(root->Structure());
        // Changed columns go into free space as the tree meets them; the
        // tree follows in a block of exactly its size.
        out.WriteStructure(text);
        TreeWriter writer(out);
        Layouts layouts;
        WalkTable(writer, context.Facts(), layouts.Of(root->Structure()), root.get(), 1, 1);
        out.FlushBuffer();
        out.WritePending();
        uint32_t treeAt = out.WriteRecordedTree();

        strategy->Flush(0);
        uint8_t header[kHeaderSize] = {0x4A, 0x4C, 0x1A, 0x80, 0, 0, 0, 0};
        if (strategy->byteOrderSwapped) std::swap(header[0], header[1]);
        for (int k = 0; k < 4; ++k) header[4 + k] = static_cast<uint8_t>(treeAt >> (8 * k));
        strategy->Seek(0);
        headerWritten = true;
        strategy->Write(header, kHeaderSize);
        strategy->Flush(out.freeSpace.End());
        *freeSpace = out.freeSpace;
    } catch (...) {
        // The next commit writes the columns this one saved anew, rather
        // than claim space that the free list may count as free.
        for (Column* column : out.saved) column->MarkDirty();
        // Before the header was written the old tree is the committed state:
        // give back what this commit took. After that either header may be
        // on disk, and the list keeps counting both trees' space as used.
        if (!headerWritten) *freeSpace = before;
        try {
            RememberFileState();
        } catch (const FileException&) {
            knownHeader.clear();
        }
        throw;
    }
    for (Column* column : out.written) column->Release();
    RememberFileState();
    return out.changed ? 1 : 0;
}

}  // namespace ravlin
