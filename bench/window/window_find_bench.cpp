// What the window's side of Find adds to a search: Find Next going full
// circle through one catalog of 10,000 directories and 1,000,000 files
// without a hit, with the window's host (all pending events run once per
// directory, user input swallowed) against a host that never looks at the
// event queue. Runs under Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "bench/window/ratio_reporter.h"
#include "catalog/catalog.h"
#include "desktop/window_find.h"
#include "scan/find.h"

namespace ravlin {
namespace {

const View& BigCatalog() {
    static const View dirs = [] {
        const CatalogProperties& p = Props();
        View built;
        constexpr int32_t kDirectories = 10000;
        constexpr int32_t kFiles = 100;
        built.SetSize(kDirectories);
        for (int32_t d = 0; d < kDirectories; ++d) {
            const Row row = built[d];
            p.name(row).SetString(d == 0 ? "/data" : "dir" + std::to_string(d));
            if (d > 0) p.parent(row).SetInt((d - 1) / 10);
            View files;
            files.SetSize(kFiles);
            for (int32_t f = 0; f < kFiles; ++f) {
                p.name(files[f]).SetString("file" + std::to_string(f) + ".txt");
                p.size(files[f]).SetInt(f * 100);
                p.date(files[f]).SetInt(0x2E21);
            }
            p.files(row).SetView(files);
        }
        return built;
    }();
    return dirs;
}

// One catalog, open, with its root's files shown and none selected.
void StandInBigCatalog(FindHost& host) {
    host.SetCatalogs({"BIG.rvc"});
    host.StandAt(0, BigCatalog());
}

// A host that never looks at the event queue.
class QueueBlindHost : public FindHost {};

class WindowHost : public WindowFindHost {
  public:
    explicit WindowHost(QWidget& window) : WindowFindHost(window) {}
    void ShowSelectedCatalog() override {}
};

FindCriteria NoHit() {
    FindCriteria criteria;
    criteria.nameText = "nothing";
    ComputeCriteria(criteria);
    return criteria;
}

void FullCircleWithoutLookingAtEvents(benchmark::State& state) {
    QueueBlindHost host;
    StandInBigCatalog(host);
    const FindCriteria criteria = NoHit();
    for (auto _ : state) benchmark::DoNotOptimize(FindNext(host, criteria));
}
BENCHMARK(FullCircleWithoutLookingAtEvents)->Unit(benchmark::kMillisecond);

void FullCircleInTheWindow(benchmark::State& state) {
    QWidget window;
    window.show();
    WindowHost host(window);
    StandInBigCatalog(host);
    const FindCriteria criteria = NoHit();
    for (auto _ : state) benchmark::DoNotOptimize(RunFindNext(host, criteria));
}
BENCHMARK(FullCircleInTheWindow)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ravlin

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    ravlin::BigCatalog();
    benchmark::Initialize(&argc, argv);
    ravlin::RatioReporter reporter("FullCircleWithoutLookingAtEvents", "FullCircleInTheWindow",
                                   "window / queue-blind (CPU time)");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
