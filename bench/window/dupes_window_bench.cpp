// What the duplicates window adds to the grouping that `ravlin dupes` does:
// the window's search (progress, the events run every few milliseconds with
// input let into the window only, the list filled) against the same
// DuplicateFinder run bare, over every catalog of one directory. Runs under
// Qt's offscreen platform.
//
// The catalogs are those of $RAVLIN_DUPES_BENCH_DIR (for instance a copy of
// a large catalog under two names); without it, two catalogs of 200,000
// files each, a quarter of them in both, are written to a temporary
// directory first.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/window/ratio_reporter.h"
#include "catalog/catalog.h"
#include "desktop/dupes_window.h"
#include "desktop/window_find.h"
#include "platform/qt/list_box.h"
#include "scan/catalog_writer.h"
#include "scan/duplicates.h"

namespace ravlin {
namespace {

namespace fs = std::filesystem;

// A catalog of directories x files, named so that the first `shared` of
// each directory's files are the same in every catalog made with another
// seed.
View GeneratedDirs(int seed, int32_t directories, int32_t files, int32_t shared) {
    const CatalogProperties& p = Props();
    View dirs;
    dirs.SetSize(directories);
    for (int32_t d = 0; d < directories; ++d) {
        const Row row = dirs[d];
        p.name(row).SetString(d == 0 ? "/data" : "dir" + std::to_string(d));
        if (d > 0) p.parent(row).SetInt((d - 1) / 20);
        View list;
        list.SetSize(files);
        for (int32_t f = 0; f < files; ++f) {
            const bool same = f < shared;
            const std::string name = same ? "shared" + std::to_string(d) + "_" + std::to_string(f)
                                          : "own" + std::to_string(seed) + "_" + std::to_string(d) +
                                                "_" + std::to_string(f);
            p.name(list[f]).SetString(name + ".jpg");
            p.size(list[f]).SetInt(1000 + (d * 131 + f * 17) % 900000);
            p.date(list[f]).SetInt(0x5821);
        }
        p.files(row).SetView(list);
    }
    return dirs;
}

// The catalog directory, the current one from then on, and its catalogs.
const std::vector<std::string>& Catalogs() {
    static const std::vector<std::string> files = [] {
        const char* chosen = std::getenv("RAVLIN_DUPES_BENCH_DIR");
        fs::path directory;
        if (chosen && *chosen) {
            directory = chosen;
        } else {
            directory = fs::temp_directory_path() / "ravlin-dupes-bench";
            fs::create_directories(directory);
            for (int seed : {1, 2}) {
                const std::string name = "gen" + std::to_string(seed) + ".rvc";
                if (fs::exists(directory / name)) continue;
                View info;
                ReplaceCatalog(name, GeneratedDirs(seed, 2000, 100, 25), info, directory.string());
            }
        }
        fs::current_path(directory);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator("."))
            if (entry.path().extension() == ".rvc") names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }();
    return files;
}

// The match: 0 on name, size and date (as the window starts), 2 on size
// alone (many more groups, and so rows to list).
DuplicateMatch MatchOf(const benchmark::State& state) {
    return state.range(0) == 2 ? DuplicateMatch::kSize : DuplicateMatch::kNameSizeDate;
}

void GroupingAlone(benchmark::State& state) {
    uint64_t groups = 0;
    for (auto _ : state) {
        DuplicateFinder finder(MatchOf(state), 0);
        for (const std::string& file : Catalogs()) finder.Add(file, ReadCatalogViews(file));
        finder.Find();
        groups = finder.Groups().size();
        benchmark::DoNotOptimize(groups);
    }
    state.counters["groups"] = static_cast<double>(groups);
}
BENCHMARK(GroupingAlone)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

class WindowHost : public WindowFindHost {
  public:
    explicit WindowHost(QWidget& window) : WindowFindHost(window) {}
    void ShowSelectedCatalog() override {}
};

void TheWindowsSearch(benchmark::State& state) {
    QWidget window;
    window.show();
    WindowHost host(window);
    host.SetCatalogs(Catalogs());
    DupesWindow dupes(host);
    dupes.MatchChoice().setCurrentIndex(static_cast<int>(state.range(0)));
    dupes.show();
    QApplication::processEvents();
    int32_t rows = 0;
    for (auto _ : state) {
        dupes.Run();
        rows = dupes.List().Count();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = rows;
}
BENCHMARK(TheWindowsSearch)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace ravlin

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    ravlin::Catalogs();
    benchmark::Initialize(&argc, argv);
    ravlin::RatioReporter reporter("GroupingAlone", "TheWindowsSearch",
                                   "window / grouping alone (CPU time, the last match timed)");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
