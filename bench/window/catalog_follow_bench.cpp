// How soon the main window's catalog list follows its catalog directory: a
// catalog renamed into the directory (as a scan beside the window does) until
// the list shows it, and removed until the list drops it. Wall time, with the
// window's event loop running; the settle time of the directory watch
// (150 ms) is most of it. Runs under Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "desktop/main_window.h"
#include "scan/catalog_writer.h"
#include "scan/scanner.h"

namespace ravlin {
namespace {

namespace fs = std::filesystem;

// Runs events until the list has count items; false after 10 s.
bool WaitForCount(MainWindow& window, int32_t count) {
    QElapsedTimer clock;
    clock.start();
    while (window.CatalogList().Count() != count) {
        if (clock.elapsed() > 10000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

void CatalogAddedAndRemovedBeside(benchmark::State& state) {
    const fs::path directory =
        fs::temp_directory_path() / ("ravlin-follow-" + std::to_string(getpid()));
    fs::create_directories(directory / "tree");
    const fs::path previous = fs::current_path();
    fs::current_path(directory);
    ReplaceCatalog("ONE.rvc", ScanTree((directory / "tree").string(), nullptr),
                   ReadVolumeInfo((directory / "tree").string()));
    fs::copy_file("ONE.rvc", "template");
    {
        MainWindow window(false);
        window.show();
        for (auto _ : state) {
            fs::copy_file("template", ".NEW.rvc.tmp");
            fs::rename(".NEW.rvc.tmp", "NEW.rvc");
            if (!WaitForCount(window, 2)) state.SkipWithError("the new catalog never showed");
            fs::remove("NEW.rvc");
            if (!WaitForCount(window, 1)) state.SkipWithError("the catalog never went");
        }
        state.counters["changes"] =
            benchmark::Counter(2.0 * static_cast<double>(state.iterations()));
    }
    fs::current_path(previous);
    fs::remove_all(directory);
}
BENCHMARK(CatalogAddedAndRemovedBeside)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

}  // namespace
}  // namespace ravlin

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
