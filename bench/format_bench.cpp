// Cost of the display formatting that runs for every visible list line on
// every repaint, and of Find's name match, each beside the plain C library
// form of the same work (snprintf, fnmatch) so the ratio shows in one run.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <cstdio>
#include <string>
#include <vector>

#include "catalog/display_format.h"
#include "scan/name_matcher.h"

namespace {

using namespace ravlin;

// Pairs each formatter or matcher with a C library call doing similar work on the same sequence of
// inputs. The number and date cases change their input on each iteration, by the same step in both
// halves, so neither half formats one constant over and over. The matching cases run one pattern
// over the shared list from Names() and report names per second.
void BM_FormatNumber(benchmark::State& state) {
    const IntlSettings settings;
    uint32_t value = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatNumber(value, 3, true, settings));
        // Wraps at 32 bits and passes through all 2^32 values before repeating, so short and long
        // numbers both occur.
        value = value * 2654435761u + 1;
    }
}
BENCHMARK(BM_FormatNumber);

void BM_PlainSnprintfNumber(benchmark::State& state) {
    uint32_t value = 1;
    for (auto _ : state) {
        char buffer[32];
        // Width 13 is what ten digits take with three separators, as in 4,294,967,295.
        std::snprintf(buffer, sizeof buffer, "%13u", value);
        benchmark::DoNotOptimize(std::string(buffer));
        value = value * 2654435761u + 1;
    }
}
BENCHMARK(BM_PlainSnprintfNumber);

void BM_FormatDate(benchmark::State& state) {
    const IntlSettings settings;
    uint16_t date = (17 << 9) | (3 << 5) | 7;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatDate(date, settings));
        // Keeps the bits above the day and puts the day between 1 and 28, valid in any month: 8807
        // is day 7, 8807 % 28 is 15, so the next day is 16.
        date = static_cast<uint16_t>((date & ~31) | (date % 28 + 1));
    }
}
BENCHMARK(BM_FormatDate);

void BM_PlainSnprintfDate(benchmark::State& state) {
    uint16_t date = (17 << 9) | (3 << 5) | 7;
    for (auto _ : state) {
        char buffer[32];
        // The start value holds 17, 3 and 7 and prints as 03/07/97; the remainder by 100 turns 20
        // + 80 into 00.
        std::snprintf(buffer, sizeof buffer, "%02u/%02u/%02u", (date >> 5) & 15u, date & 31u,
                      ((date >> 9) + 80u) % 100u);
        benchmark::DoNotOptimize(std::string(buffer));
        date = static_cast<uint16_t>((date & ~31) | (date % 28 + 1));
    }
}
BENCHMARK(BM_PlainSnprintfDate);

const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (int i = 0; i < 1000; ++i) {
            // Every third name ends in .CR2. The numbers step by 37, so only the first 271 names
            // contain 2024: the pattern accepts IMG_20240037.JPG but fails on IMG_20240000.CR2 and
            // IMG_20250027.JPG.
            list.push_back("IMG_" + std::to_string(20240000 + i * 37) + (i % 3 ? ".JPG" : ".CR2"));
        }
        return list;
    }();
    return names;
}

void BM_WildcardMatch(benchmark::State& state) {
    const std::vector<std::string>& names = Names();
    // Built once outside the loop, while fnmatch is handed the pattern text on each call.
    const NameMatcher matcher("*2024*7*.JPG");
    for (auto _ : state) {
        int hits = 0;
        for (const std::string& name : names) hits += matcher.Matches(name);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_WildcardMatch);

void BM_PlainFnmatch(benchmark::State& state) {
    const std::vector<std::string>& names = Names();
    for (auto _ : state) {
        int hits = 0;
        // fnmatch returns 0 for a match.
        for (const std::string& name : names) hits += fnmatch("*2024*7*.JPG", name.c_str(), 0) == 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_PlainFnmatch);

}  // namespace

BENCHMARK_MAIN();
