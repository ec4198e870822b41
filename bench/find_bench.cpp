// The cost of `ravlin find` on a catalog of 1,000,000 files in 60,000
// directories, beside the plain forms of the same search: a substring test
// over the same names held in a std::vector, and over one flat listing
// buffer as grep reads it. The catalog is written once to /tmp and removed
// at exit.
#include <benchmark/benchmark.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "scan/catalog_writer.h"
#include "scan/find.h"

namespace {

using namespace ravlin;

// Builds one corpus in three forms at once, a catalog file, a vector of names and a text listing,
// and times a search for "photo" over each. TheCorpus() does the building on its first call,
// before the timed loop of whichever benchmark runs first, and later calls share the result. The
// two catalog searches go through ForEachFindHit with the criteria from Photo(), one only counting
// and one receiving the hits; the two plain searches use strcasestr.
constexpr int kDirs = 60000;
constexpr int kFiles = 1000000;
// Names draw one of these seven words, so roughly one file in seven, about 143,000, holds "photo".
// No other word, directory name or extension contains it.
const char* const kWords[] = {"photo", "invoice", "holiday", "readme", "track", "draft", "scan"};

struct Corpus {
    // Temporary directory holding bench.rvc; the searches pass it along with the bare file name.
    std::string directory;
    std::vector<std::string> names;  // every file name, in catalog order
    std::string listing;             // "path/name\n" lines, as a find listing holds them
};

const Corpus& TheCorpus() {
    static Corpus corpus = [] {
        Corpus c;
        char pattern[] = "/tmp/ravlin-find-bench-XXXXXX";
        c.directory = ::mkdtemp(pattern);
        const CatalogProperties& p = Props();
        View dirs;
        dirs.SetSize(kDirs);
        uint32_t seed = 12345;
        // A linear congruential step that wraps at 32 bits; the fixed seed gives the same corpus
        // on each run.
        auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
        for (int d = 0; d < kDirs; ++d) {
            p.name(dirs[d]).SetString(d == 0 ? std::string("/bench") : "dir" + std::to_string(d));
            // The parent is drawn from 0 to d - 1, so a directory always hangs under an earlier
            // row and the tree has no cycles. Row 0 is the root, and skipping it also avoids a
            // remainder by zero.
            if (d > 0) p.parent(dirs[d]).SetInt(static_cast<int32_t>(next() % d));
        }
        for (int d = 0; d < kDirs; ++d) {
            // 1,000,000 / 60,000 is 16 with 40,000 left over, so the first 40,000 directories get
            // 17 files and the rest 16, which adds up to exactly kFiles.
            const int count = kFiles / kDirs + (d < kFiles % kDirs ? 1 : 0);
            View files;
            files.SetSize(count);
            for (int f = 0; f < count; ++f) {
                std::string name =
                    std::string(kWords[next() % 7]) + "_" + std::to_string(next() % 100000);
                name += (next() % 2) ? ".JPG" : ".txt";
                p.name(files[f]).SetString(name);
                p.size(files[f]).SetInt(static_cast<int32_t>(next() % 5000000));
                p.date(files[f]).SetInt(static_cast<int32_t>(next() % 65535));
                c.names.push_back(name);
                c.listing += "/bench/dir" + std::to_string(d) + "/" + name + "\n";
            }
            // Files are put in name order before being stored in the directory's row.
            p.files(dirs[d]).SetView(FilesInDisplayOrder(files, SortKey::Name, false));
        }
        View info;
        ReplaceCatalog("bench.rvc", dirs, info, c.directory);
        // The exit handler must be a plain function pointer and so cannot capture c. A static made
        // before the handler is registered is still alive when it runs, whereas corpus, finished
        // later, is already destroyed by then.
        static const std::string made = c.directory;
        std::atexit([] { std::system(("rm -rf " + made).c_str()); });
        return c;
    }();
    return corpus;
}

FindCriteria Photo() {
    FindCriteria criteria;
    criteria.nameText = "photo";
    // Called once the text is set, and outside the timed loops.
    ComputeCriteria(criteria);
    return criteria;
}

void BM_RavlinFindCount(benchmark::State& state) {
    const Corpus& corpus = TheCorpus();
    const FindCriteria criteria = Photo();
    uint64_t hits = 0;
    for (auto _ : state) {
        hits = ForEachFindHit(
            criteria, {"bench.rvc"}, nullptr, [](const std::string&, const std::string&) {},
            corpus.directory);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_RavlinFindCount)->Unit(benchmark::kMillisecond);

void BM_RavlinFindList(benchmark::State& state) {
    const Corpus& corpus = TheCorpus();
    const FindCriteria criteria = Photo();
    for (auto _ : state) {
        uint64_t bytes = 0;
        ForEachFindHit(
            criteria, {"bench.rvc"},
            [&](const FindHit& hit) {
                bytes += hit.nameLength;
                return true;
            },
            [](const std::string&, const std::string&) {}, corpus.directory);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_RavlinFindList)->Unit(benchmark::kMillisecond);

void BM_PlainVectorStrcasestr(benchmark::State& state) {
    const Corpus& corpus = TheCorpus();
    for (auto _ : state) {
        uint64_t hits = 0;
        for (const std::string& name : corpus.names)
            hits += ::strcasestr(name.c_str(), "photo") != nullptr;
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_PlainVectorStrcasestr)->Unit(benchmark::kMillisecond);

void BM_PlainListingLineSearch(benchmark::State& state) {
    const Corpus& corpus = TheCorpus();
    for (auto _ : state) {
        uint64_t hits = 0;
        const char* text = corpus.listing.c_str();
        while (const char* end = std::strchr(text, '\n')) {
            // strcasestr needs a zero-terminated string; run on the listing itself it would search
            // past the end of the line.
            const std::string line(text, end);
            hits += ::strcasestr(line.c_str(), "photo") != nullptr;
            // The listing ends with a newline, so after the last line text points at the closing
            // zero byte, strchr finds nothing and the loop ends.
            text = end + 1;
        }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_PlainListingLineSearch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
