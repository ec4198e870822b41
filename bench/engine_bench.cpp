// The in-memory engine against the plain standard-library form of the same
// work: sorting a view of 1,000,000 rows on a string and on an integer key,
// selecting the rows with one value, and keeping a sorted view up to date
// while 10,000 rows are inserted into its base one by one.
//
// Each engine benchmark has a plain twin; at the end the program prints the
// ratio engine time / plain time for each pair.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace ravlin {
namespace {

// Times pairs of benchmarks over data built once per process from fixed seeds, so both halves of a
// pair work on the same values and runs can be compared. Names() and Numbers() hold the raw
// values; NameView() and NumberView() copy them into engine views, while the plain halves use the
// vectors directly. RatioReporter sits between the library and the console, noting run times by
// benchmark name. After the run main calls PrintRatios, which finds the halves of a pair purely by
// their _Engine and _Plain endings.
constexpr int32_t kRows = 1000000;
// Small beside kRows because the plain insert case sorts again after each insertion.
constexpr int32_t kInserts = 10000;

const StringProperty pName("name");
const IntProperty pSize("size");
const IntProperty pParent("parent");

// Built on the first call and kept, since the library may call a benchmark function several times
// while it settles on an iteration count.
const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = [] {
        std::mt19937 random(1);
        const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789";
        std::vector<std::string> result(kRows);
        for (std::string& name : result) {
            // Gives lengths from 5 to 20; the 63 below is the number of characters in letters
            // without its closing zero byte.
            int length = 5 + static_cast<int>(random() % 16);
            for (int i = 0; i < length; ++i) name.push_back(letters[random() % 63]);
        }
        return result;
    }();
    return names;
}

// Values run from 0 to modulo - 1, so modulo must not be zero and must stay small enough for
// int32_t; the callers pass 1000 and 1 << 30. The returned reference stays valid when another
// modulo is added later, because std::map does not move its elements.
const std::vector<int32_t>& Numbers(uint32_t modulo) {
    static std::map<uint32_t, std::vector<int32_t>> cache;
    std::vector<int32_t>& numbers = cache[modulo];
    if (numbers.empty()) {
        std::mt19937 random(2 + modulo);
        numbers.resize(kRows);
        for (int32_t& n : numbers) n = static_cast<int32_t>(random() % modulo);
    }
    return numbers;
}

View NameView() {
    static const View view = [] {
        View v;
        v.SetSize(kRows);
        const std::vector<std::string>& names = Names();
        for (int32_t i = 0; i < kRows; ++i) pName(v[i]).SetString(names[i]);
        return v;
    }();
    return view;
}

// Builds a new view of a million rows on each call, so callers keep the result in a static instead
// of paying for it again.
View NumberView(const IntProperty& prop, uint32_t modulo) {
    View v;
    v.SetSize(kRows);
    const std::vector<int32_t>& numbers = Numbers(modulo);
    for (int32_t i = 0; i < kRows; ++i) prop(v[i]).SetInt(numbers[i]);
    return v;
}

void BM_SortString_Engine(benchmark::State& state) {
    View view = NameView();
    View keys(pName);
    for (auto _ : state) {
        View sorted = view.SortOn(keys);
        benchmark::DoNotOptimize(sorted.GetSize());
    }
}

void BM_SortString_Plain(benchmark::State& state) {
    const std::vector<std::string>& names = Names();
    for (auto _ : state) {
        state.PauseTiming();
        // The sort works in place, so each iteration needs a fresh unsorted copy; without it the
        // second iteration would sort sorted data. The copy is made with the clock stopped.
        std::vector<std::string> copy = names;
        state.ResumeTiming();
        std::stable_sort(copy.begin(), copy.end(), [](const std::string& a, const std::string& b) {
            return CompareNoCase(a, b) < 0;
        });
        benchmark::DoNotOptimize(copy.data());
    }
}

void BM_SortInt_Engine(benchmark::State& state) {
    static const View view = NumberView(pSize, 1u << 30);
    View keys(pSize);
    for (auto _ : state) {
        View sorted = view.SortOn(keys);
        benchmark::DoNotOptimize(sorted.GetSize());
    }
}

void BM_SortInt_Plain(benchmark::State& state) {
    const std::vector<int32_t>& numbers = Numbers(1u << 30);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<int32_t> copy = numbers;
        state.ResumeTiming();
        std::stable_sort(copy.begin(), copy.end(), [](int32_t a, int32_t b) { return a < b; });
        benchmark::DoNotOptimize(copy.data());
    }
}

// One parent value out of 1,000 appears in about 1,000 of the rows.
void BM_Select_Engine(benchmark::State& state) {
    static const View view = NumberView(pParent, 1000);
    for (auto _ : state) {
        // Asks for the rows whose parent is 500, the same value the plain loop tests for.
        View selected = view.Select(pParent[500]);
        benchmark::DoNotOptimize(selected.GetSize());
    }
}

void BM_Select_Plain(benchmark::State& state) {
    const std::vector<int32_t>& parents = Numbers(1000);
    for (auto _ : state) {
        std::vector<int32_t> rows;
        // Collects row indices, not values, in ascending order.
        for (int32_t i = 0; i < kRows; ++i) {
            if (parents[i] == 500) rows.push_back(i);
        }
        benchmark::DoNotOptimize(rows.data());
    }
}

void BM_InsertSorted_Engine(benchmark::State& state) {
    const std::vector<int32_t>& numbers = Numbers(1u << 30);
    for (auto _ : state) {
        View base;
        // The sorted view is taken while base is still empty, so this line sorts nothing and the
        // work of keeping order falls on the Add calls and the final size read.
        View sorted = base.SortOn(View(pSize));
        for (int32_t i = 0; i < kInserts; ++i) base.Add(pSize[numbers[i]]);
        benchmark::DoNotOptimize(sorted.GetSize());
    }
}

void BM_InsertSorted_Plain(benchmark::State& state) {
    const std::vector<int32_t>& numbers = Numbers(1u << 30);
    for (auto _ : state) {
        std::vector<int32_t> values;
        for (int32_t i = 0; i < kInserts; ++i) {
            values.push_back(numbers[i]);
            // Sorts the whole vector after each push: insertion i sorts i + 1 values, so 10,000
            // insertions hand about 50 million values to the sort in total.
            std::stable_sort(values.begin(), values.end());
        }
        benchmark::DoNotOptimize(values.data());
    }
}

// A new pair needs the same stem with _Engine and _Plain, and the same time unit on both, or its
// ratio is missing or wrong.
BENCHMARK(BM_SortString_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortString_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortInt_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortInt_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Select_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Select_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertSorted_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertSorted_Plain)->Unit(benchmark::kMillisecond);

// Collects each run's time so that the pairs can be compared at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Skips aggregate rows such as mean or median. When a benchmark is repeated under one
            // name, the last repetition overwrites the earlier ones.
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const {
        std::printf("\nengine time / plain time:\n");
        for (const auto& [name, engineTime] : times) {
            const std::string suffix = "_Engine";
            // The length test comes first because the subtraction is unsigned and would wrap for a
            // name shorter than the suffix.
            if (name.size() < suffix.size() ||
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
                continue;
            }
            std::string plain = name.substr(0, name.size() - suffix.size()) + "_Plain";
            auto it = times.find(plain);
            // The twin can be absent when a filter selected only one half, and a time of zero
            // cannot be divided by.
            if (it == times.end() || it->second <= 0) continue;
            // Drops the three characters of "BM_" and the suffix: BM_SortInt_Engine has 17
            // characters, so 17 - 3 - 7 = 7 remain, giving SortInt.
            std::printf("  %-28s %6.2fx\n", name.substr(3, name.size() - 3 - suffix.size()).c_str(),
                        engineTime / it->second);
        }
    }

  private:
    // Adjusted real time per iteration, in the unit the benchmark was registered with, keyed by
    // full benchmark name.
    std::map<std::string, double> times;
};

}  // namespace
}  // namespace ravlin

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ravlin::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
