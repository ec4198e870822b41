// Commit and read of a catalog-shaped storage, each beside the plain form
// of the same work in the same run:
// - committing 60,000 directories holding 1,000,000 files (names of 5 to
//   40 characters, sizes, dates) against writing the same number of bytes
//   with plain write calls and one fdatasync;
// - opening that file and reading every name, size and date against
//   reading the same values from a flat file of records;
// - changing one value and committing again, counting the bytes written
//   (they must stay within the changed column, the tree and the header).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/file.h"

namespace ravlin {
namespace {

constexpr int kDirs = 60000;
constexpr int kFiles = 1000000;
const char* kDirsDescription = "dirs[name:S,parent:I,files[name:S,size:I,date:I]]";

std::string BenchDirectory() {
    static std::string dir = [] {
        // mkdtemp overwrites the X characters in place, so the string itself must be writable and
        // holds the final name afterwards.
        std::string pattern = std::filesystem::current_path().string() + "/persist-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return dir;
}

// File values of all directories lie end to end in fileNames, sizes and dates; filesPerDir says
// how many belong to each directory in turn, and its sum must equal kFiles.
struct Catalog {
    std::vector<std::string> dirNames;
    std::vector<int> filesPerDir;
    std::vector<std::string> fileNames;
    std::vector<int32_t> sizes;
    std::vector<int32_t> dates;
};

const Catalog& TheCatalog() {
    static Catalog catalog = [] {
        Catalog c;
        // The fixed seed gives the same catalog, and so comparable file sizes, on each run.
        std::mt19937 random(7);
        auto name = [&]() {
            // Gives 5 to 40 capital letters. Names never contain a zero byte, which the flat file
            // relies on to find where a name ends.
            std::string text(5 + random() % 36, 'a');
            for (char& ch : text) ch = static_cast<char>('A' + random() % 26);
            return text;
        };
        for (int d = 0; d < kDirs; ++d) {
            c.dirNames.push_back(name());
            // The first 40,000 directories get 17 files and the other 20,000 get 16, together
            // exactly 1,000,000.
            c.filesPerDir.push_back(kFiles / kDirs + (d < kFiles % kDirs ? 1 : 0));
        }
        for (int f = 0; f < kFiles; ++f) {
            c.fileNames.push_back(name() + ".DAT");
            // A second length is drawn after the extension is added, so the name is cut or padded
            // to 5 to 40 characters: a 14-character name resized to 8 loses its extension, and
            // resized to 20 gains six X characters.
            c.fileNames.back().resize(5 + random() % 36, 'X');
            c.sizes.push_back(static_cast<int32_t>(random() % 5000000));
            // Packs the date as the display code reads it: day in the low 5 bits, month in the
            // next 4, year above. The smallest value is 10 << 9 | 1 << 5 | 1 = 5153.
            c.dates.push_back(static_cast<int32_t>(((10 + random() % 30) << 9) |
                                                   (1 + random() % 12) << 5 | (1 + random() % 28)));
        }
        return c;
    }();
    return catalog;
}

// Fills a new storage with the catalog, file by file as a scanner would.
void Fill(Storage& storage) {
    // Only sets values; the caller must call Commit for them to be written, which lets the commit
    // be timed apart from the fill.
    const Catalog& c = TheCatalog();
    View dirs = storage.GetAs(kDirsDescription);
    StringProperty name("name");
    IntProperty parent("parent"), size("size"), date("date");
    ViewProperty files("files");
    dirs.SetSize(kDirs);
    // Runs on across directories and is never reset, matching the end-to-end layout of the file
    // arrays.
    int next = 0;
    for (int d = 0; d < kDirs; ++d) {
        Row row = dirs[d];
        name(row).SetString(c.dirNames[d]);
        // Ten rows share a parent, so directory 25 hangs under directory 2; row 0 is its own
        // parent.
        parent(row).SetInt(d / 10);
        View inner = files(row).GetView();
        inner.SetSize(c.filesPerDir[d]);
        for (int f = 0; f < c.filesPerDir[d]; ++f, ++next) {
            Row file = inner[f];
            name(file).SetString(c.fileNames[next]);
            size(file).SetInt(c.sizes[next]);
            date(file).SetInt(c.dates[next]);
        }
    }
}

std::string CatalogPath() {
    return BenchDirectory() + "/catalog.rvc";
}

uint64_t FileSize(const std::string& path) {
    return std::filesystem::file_size(path);
}

void BM_CommitCatalog(benchmark::State& state) {
    std::string path = CatalogPath();
    for (auto _ : state) {
        // Removing the old file and filling the new storage stay off the clock, so each timed
        // commit writes a complete catalog to a new file.
        state.PauseTiming();
        std::filesystem::remove(path);
        auto storage = std::make_unique<Storage>(path.c_str(), Storage::kReadWrite);
        Fill(*storage);
        state.ResumeTiming();
        storage->Commit();
        state.PauseTiming();
        // Held by pointer so that the storage can be closed here, with the clock stopped, instead
        // of at the end of the timed scope.
        storage.reset();
        state.ResumeTiming();
    }
    uint64_t bytes = FileSize(path);
    state.counters["file_bytes"] = static_cast<double>(bytes);
    state.counters["bytes_per_file_row"] = static_cast<double>(bytes) / kFiles;
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}

// The same number of bytes with plain write calls and one fdatasync, the
// sync the engine uses.
void BM_PlainWrite(benchmark::State& state) {
    std::string source = CatalogPath();
    if (!std::filesystem::exists(source)) {
        Storage storage(source.c_str(), Storage::kReadWrite);
        Fill(storage);
        storage.Commit();
    }
    // The size of the committed catalog sets how much is written, so both cases move the same
    // number of bytes.
    uint64_t bytes = FileSize(source);
    std::vector<char> data(bytes, 'x');
    std::string path = BenchDirectory() + "/plain.bin";
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (uint64_t at = 0; at < bytes; at += 65536) {
            // Writes pieces of 64 KiB and a shorter last one: 150,000 bytes would go out as
            // 65,536, 65,536 and 18,928. A short write aborts the run.
            size_t n = std::min<uint64_t>(65536, bytes - at);
            if (::write(fd, data.data() + at, n) != static_cast<ssize_t>(n)) std::abort();
        }
        ::fdatasync(fd);
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}

void BM_OpenAndReadCatalog(benchmark::State& state) {
    std::string path = CatalogPath();
    if (!std::filesystem::exists(path)) {
        Storage storage(path.c_str(), Storage::kReadWrite);
        Fill(storage);
        storage.Commit();
    }
    StringProperty name("name");
    IntProperty size("size"), date("date");
    ViewProperty files("files");
    for (auto _ : state) {
        // Opening is part of the timed work, and the storage closes at the end of each iteration,
        // so nothing held in its objects carries over to the next.
        Storage storage(path.c_str(), Storage::kReadOnly);
        View dirs = storage.ViewRef("dirs").GetView();
        uint64_t sum = 0;
        ValueBuffer text;
        for (int32_t d = 0; d < dirs.GetSize(); ++d) {
            View inner = files(dirs[d]).GetView();
            for (int32_t f = 0; f < inner.GetSize(); ++f) {
                Row file = inner[f];
                name(file).GetBytes(text);
                // The sum gives each value read a use, and DoNotOptimize keeps the sum itself from
                // being dropped.
                sum += text.Length();
                sum += static_cast<uint32_t>(size(file).GetInt());
                sum += static_cast<uint32_t>(date(file).GetInt());
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(kFiles) * state.iterations());
}

// The same work through the column reads: each directory's names in the
// column's own bytes, its sizes and dates as plain arrays, read from the
// file without building the directory's files.
void BM_OpenAndReadCatalogByColumn(benchmark::State& state) {
    std::string path = CatalogPath();
    if (!std::filesystem::exists(path)) {
        Storage storage(path.c_str(), Storage::kReadWrite);
        Fill(storage);
        storage.Commit();
    }
    StringProperty name("name");
    IntProperty size("size"), date("date");
    ViewProperty files("files");
    for (auto _ : state) {
        Storage storage(path.c_str(), Storage::kReadOnly);
        View dirs = storage.ViewRef("dirs").GetView();
        uint64_t sum = 0;
        NestedPeek peek;
        // The request is set up once and reused for each directory; the column asked for in
        // ints[0] is read back from values[0], and ints[1] from values[1].
        peek.text = &name;
        peek.ints[0] = &size;
        peek.ints[1] = &date;
        // References, not copies, so the loop below sees what the latest PeekNested call left
        // there.
        const std::vector<int32_t>& sizes = peek.values[0];
        const std::vector<int32_t>& dates = peek.values[1];
        for (int32_t d = 0; d < dirs.GetSize(); ++d) {
            // Straight from the file, as Find and the totals read them.
            if (!files(dirs[d]).PeekNested(peek)) {
                state.SkipWithError("a stored view gave no column");
                return;
            }
            const std::string_view names = peek.bytes;
            // Name by name, as the flat reader does: each ends in a zero
            // byte (the last one may not).
            for (const char *p = names.data(), *end = p + names.size(); p < end;) {
                const char* zero = static_cast<const char*>(std::memchr(p, 0, end - p));
                // Without a zero byte the name runs to the end of the column: the bytes AB, zero,
                // C give lengths 2 and 1.
                std::size_t length = (zero != nullptr ? zero : end) - p;
                sum += length;
                p += length + 1;
            }
            for (int32_t v : sizes) sum += static_cast<uint32_t>(v);
            for (int32_t v : dates) sum += static_cast<uint32_t>(v);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(kFiles) * state.iterations());
}

// The same values from a flat file of records: name, zero, size, date.
void BM_ReadFlatFile(benchmark::State& state) {
    const Catalog& c = TheCatalog();
    std::string path = BenchDirectory() + "/flat.bin";
    {
        // Built in an inner scope so that this large string is freed before timing starts.
        std::string flat;
        for (int f = 0; f < kFiles; ++f) {
            flat += c.fileNames[f];
            flat.push_back('\0');
            // The numbers are stored in the machine's own byte order, which is enough because the
            // same process reads them back. A 12-character name makes a record of 12 + 1 + 4 + 4 =
            // 21 bytes.
            flat.append(reinterpret_cast<const char*>(&c.sizes[f]), 4);
            flat.append(reinterpret_cast<const char*>(&c.dates[f]), 4);
        }
        FILE* out = std::fopen(path.c_str(), "wb");
        std::fwrite(flat.data(), 1, flat.size(), out);
        std::fclose(out);
    }
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY);
        std::vector<char> buffer(FileSize(path));
        size_t got = 0;
        while (got < buffer.size()) {
            ssize_t n =
                ::read(fd, buffer.data() + got, std::min<size_t>(65536, buffer.size() - got));
            if (n <= 0) std::abort();
            got += static_cast<size_t>(n);
        }
        ::close(fd);
        uint64_t sum = 0;
        const char* p = buffer.data();
        const char* end = p + buffer.size();
        while (p < end) {
            size_t length = std::strlen(p);
            sum += length;
            p += length + 1;
            int32_t v;
            // Names vary in length, so the numbers can start at any address; memcpy reads them
            // without needing alignment.
            std::memcpy(&v, p, 4);
            sum += static_cast<uint32_t>(v);
            std::memcpy(&v, p + 4, 4);
            sum += static_cast<uint32_t>(v);
            p += 8;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(kFiles) * state.iterations());
}

// Counts the bytes that reach the file.
class CountingStrategy : public FileStrategy {
  public:
    void Write(const void* buffer, std::uint32_t count) override {
        // Adds up the sizes passed in, then hands the write on to the base class, so the file is
        // still written as usual.
        written += count;
        FileStrategy::Write(buffer, count);
    }
    // Running total; the benchmark sets it back to zero before each commit it wants to measure.
    uint64_t written = 0;
};

void BM_ChangeOneValueAndCommit(benchmark::State& state) {
    std::string path = CatalogPath();
    if (!std::filesystem::exists(path)) {
        Storage storage(path.c_str(), Storage::kReadWrite);
        Fill(storage);
        storage.Commit();
    }
    auto owned = std::make_unique<CountingStrategy>();
    // Taken before ownership moves into the storage; it stays usable only as long as the storage
    // keeps the strategy.
    CountingStrategy* counting = owned.get();
    Storage storage(std::move(owned), path.c_str(), Storage::kReadWrite);
    View dirs = storage.ViewRef("dirs").GetView();
    IntProperty size("size");
    ViewProperty files("files");
    // A commit without changes writes only the tree and the header.
    counting->written = 0;
    storage.Commit();
    uint64_t treeAndHeader = counting->written;
    int32_t value = 1;
    uint64_t written = 0;
    uint32_t columnBytes = 0;
    for (auto _ : state) {
        // Directory 30,000 is among those with 17 files, so row 3 exists.
        View inner = files(dirs[kDirs / 2]).GetView();
        // Alternates 2000, 1000, 2000 and so on, so from the second iteration on each commit has a
        // value that really differs from the stored one.
        size(inner[3]).SetInt(value++ % 2 == 0 ? 1000 : 2000);
        counting->written = 0;
        storage.Commit();
        written = counting->written;
        // Four bytes per row, the full width of an int32_t: 17 files give 68 bytes. Compare
        // bytes_written with this plus tree_and_header_bytes.
        columnBytes = static_cast<uint32_t>(inner.GetSize()) * 4;
    }
    // The counters show the last iteration only, not a sum over the run.
    state.counters["bytes_written"] = static_cast<double>(written);
    state.counters["tree_and_header_bytes"] = static_cast<double>(treeAndHeader);
    state.counters["changed_column_bytes"] = columnBytes;
    state.counters["file_bytes"] = static_cast<double>(FileSize(path));
}

// Benchmarks run in the order registered, so the commit case leaves behind the file that later
// cases reuse. The iteration count is fixed because the untimed fill of a million rows is repeated
// for each one.
BENCHMARK(BM_CommitCatalog)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenAndReadCatalog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndReadCatalogByColumn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFlatFile)->Unit(benchmark::kMillisecond);
// Registered last because it alters the catalog that the read cases share.
BENCHMARK(BM_ChangeOneValueAndCommit)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace ravlin

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs after the last benchmark, when their storages are closed. If a filter selected none,
    // the call creates the directory and removes it straight away.
    std::filesystem::remove_all(ravlin::BenchDirectory());
    return 0;
}
