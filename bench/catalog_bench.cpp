// The catalog browser's model on big catalogs, each beside the plain form of
// the same work in the same run:
// - opening a catalog of 1,000,000 files in 60,000 directories and showing
//   its root as the window does (OpenCatalog with its per-directory totals
//   and directory tree, then the root's children with their totals) against
//   opening the same file and reading every row of it through the engine;
// - showing and re-sorting a directory of 100,000 files in display order
//   (by name, size and date, each ascending and reversed) against
//   std::stable_sort of an index vector over the same values in memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "engine/engine.h"

namespace ravlin {
namespace {

constexpr int kDirs = 60000;
constexpr int kFiles = 1000000;
constexpr int kBigDirectoryFiles = 100000;
// Rows the file list shows at once.
constexpr int kVisibleRows = 40;
const char* kDescription = "dirs[name:S,parent:I,files[name:S,size:I,date:I]]";
const char* kRoot = "/media/bench";

std::string BenchDirectory() {
    static std::string dir = [] {
        std::string pattern = std::filesystem::current_path().string() + "/catalog-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return dir;
}

struct FileRecord {
    std::string name;
    int32_t size;
    int32_t date;
};

std::string RandomName(std::mt19937& random) {
    std::string text(5 + random() % 36, 'a');
    for (char& ch : text) ch = static_cast<char>('A' + random() % 26);
    return text;
}

// `count` files sorted on name as a scan stores them.
std::vector<FileRecord> MakeFiles(std::mt19937& random, int count) {
    std::vector<FileRecord> files(static_cast<std::size_t>(count));
    for (FileRecord& file : files) {
        file.name = RandomName(random);
        file.size = static_cast<int32_t>(random() % 5000000);
        file.date = static_cast<int32_t>(((10 + random() % 30) << 9) | (1 + random() % 12) << 5 |
                                         (1 + random() % 28));
    }
    std::stable_sort(files.begin(), files.end(), [](const FileRecord& a, const FileRecord& b) {
        return CompareNoCase(a.name, b.name) < 0;
    });
    return files;
}

// Writes a catalog of `dirs` directories (breadth-first, eight children
// each) holding `files` files spread evenly, with a volume "info" view.
// Returns the records of directory 0's files.
std::vector<FileRecord> WriteCatalog(const std::string& path, int dirs, int files) {
    const CatalogProperties& p = Props();
    std::mt19937 random(11);
    std::vector<FileRecord> first;
    Storage storage(path.c_str(), Storage::kReadWrite);
    View view = storage.GetAs(kDescription);
    view.SetSize(dirs);
    for (int d = 0; d < dirs; ++d) {
        Row row = view[d];
        p.name(row).SetString(d == 0 ? std::string(kRoot) : RandomName(random));
        p.parent(row).SetInt(d == 0 ? 0 : (d - 1) / 8);
        int count = files / dirs + (d < files % dirs ? 1 : 0);
        std::vector<FileRecord> records = MakeFiles(random, count);
        View inner = p.files(row).GetView();
        inner.SetSize(count);
        for (int f = 0; f < count; ++f) {
            Row file = inner[f];
            p.name(file).SetString(records[f].name);
            p.size(file).SetInt(records[f].size);
            p.date(file).SetInt(records[f].date);
        }
        if (d == 0) first = std::move(records);
    }
    IntProperty i("i");
    StringProperty s("s");
    View info;
    const char* texts[8] = {kRoot, "BENCH", "ext4", "", "", "", "", ""};
    const int32_t numbers[8] = {8, 512, 1000000, 4000000, 3, 1234, 255, 0};
    for (int k = 0; k < 8; ++k) info.Add(i[numbers[k]] + s[texts[k]]);
    storage.SetAs("info", info);
    storage.Commit();
    return first;
}

const std::string& CatalogFile() {
    static std::string name = [] {
        WriteCatalog(BenchDirectory() + "/bench.rvc", kDirs, kFiles);
        return std::string("bench.rvc");
    }();
    return name;
}

const std::vector<FileRecord>& BigDirectory() {
    static std::vector<FileRecord> records =
        WriteCatalog(BenchDirectory() + "/big.rvc", 1, kBigDirectoryFiles);
    return records;
}

// Opening and showing the root: the directory list's first level with the
// totals it shows beside each directory.
void BM_OpenCatalogAndShowRoot(benchmark::State& state) {
    const std::string& file = CatalogFile();
    for (auto _ : state) {
        OpenCatalog catalog(file, BenchDirectory());
        uint64_t sum = catalog.RootLabel().size();
        const DirTotals& totals = catalog.Totals();
        for (int32_t child : catalog.ChildDirectories(0)) {
            sum += totals.fileCount[child] + totals.subdirCount[child] + totals.kilobytes[child] +
                   totals.newestDate[child];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(kFiles) * state.iterations());
}

// The plain form: open the same file and read every row of it.
void BM_ReadEveryRow(benchmark::State& state) {
    const std::string path = BenchDirectory() + "/" + CatalogFile();
    const CatalogProperties& p = Props();
    for (auto _ : state) {
        Storage storage(path.c_str(), Storage::kReadOnly);
        View dirs = storage.ViewRef("dirs").GetView();
        View info = storage.ViewRef("info").GetView();
        uint64_t sum = static_cast<uint32_t>(info.GetSize());
        ValueBuffer text;
        for (int32_t d = 0; d < dirs.GetSize(); ++d) {
            Row dir = dirs[d];
            p.name(dir).GetBytes(text);
            sum += text.Length() + static_cast<uint32_t>(p.parent(dir).GetInt());
            View files = p.files(dir).GetView();
            for (int32_t f = 0; f < files.GetSize(); ++f) {
                Row row = files[f];
                p.name(row).GetBytes(text);
                sum += text.Length();
                sum += static_cast<uint32_t>(p.size(row).GetInt());
                sum += static_cast<uint32_t>(p.date(row).GetInt());
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(kFiles) * state.iterations());
}

// Arguments: the sort key (0 name, 1 size, 2 date) and reversed (0 or 1).
void BM_DisplayOrder(benchmark::State& state) {
    BigDirectory();
    const SortKey key = static_cast<SortKey>(state.range(0));
    const bool reversed = state.range(1) != 0;
    const CatalogProperties& p = Props();
    OpenCatalog catalog("big.rvc", BenchDirectory());
    View files = p.files(catalog.Dirs()[0]).GetView();
    if (files.GetSize() != kBigDirectoryFiles) std::abort();
    ValueBuffer text;
    for (auto _ : state) {
        View shown = FilesInDisplayOrder(files, key, reversed);
        uint64_t sum = 0;
        for (int32_t r = 0; r < kVisibleRows; ++r) {
            Row row = shown[r];
            p.name(row).GetBytes(text);
            sum += text.Length() + FullFileSize(row) + static_cast<uint32_t>(p.date(row).GetInt());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(kBigDirectoryFiles) * state.iterations());
}

// The plain form: a stable sort of row indices over the same values, with
// the order the model gives: the key (descending when reversed), ties by
// the other values ascending (name, size, date), then by position.
void BM_StableSortVector(benchmark::State& state) {
    const std::vector<FileRecord>& records = BigDirectory();
    const int key = static_cast<int>(state.range(0));
    const bool reversed = state.range(1) != 0;
    std::vector<int32_t> order(records.size());
    auto compare = [](const FileRecord& x, const FileRecord& y, int field) {
        switch (field) {
            case 1:
                return x.size < y.size ? -1 : x.size > y.size ? 1 : 0;
            case 2:
                return x.date < y.date ? -1 : x.date > y.date ? 1 : 0;
            default:
                return CompareNoCase(x.name, y.name);
        }
    };
    for (auto _ : state) {
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
            const FileRecord& x = records[static_cast<std::size_t>(a)];
            const FileRecord& y = records[static_cast<std::size_t>(b)];
            int result = compare(x, y, key);
            if (result != 0) return reversed ? result > 0 : result < 0;
            for (int field = 0; field < 3; ++field) {
                if (field == key) continue;
                result = compare(x, y, field);
                if (result != 0) return result < 0;
            }
            return false;
        });
        uint64_t sum = 0;
        for (int32_t r = 0; r < kVisibleRows; ++r) {
            const FileRecord& row = records[static_cast<std::size_t>(order[r])];
            sum +=
                row.name.size() + static_cast<uint32_t>(row.size) + static_cast<uint32_t>(row.date);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(records.size()) * state.iterations());
}

void SortArguments(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"key", "reversed"});
    for (int key = 0; key < 3; ++key) {
        for (int reversed = 0; reversed < 2; ++reversed) bench->Args({key, reversed});
    }
}

BENCHMARK(BM_OpenCatalogAndShowRoot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEveryRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayOrder)->Apply(SortArguments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StableSortVector)->Apply(SortArguments)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ravlin

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(ravlin::BenchDirectory());
    return 0;
}
