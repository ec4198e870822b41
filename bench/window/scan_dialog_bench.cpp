// What the scan dialog adds to a scan: Add through the dialog (events run
// once per directory, the status line, the lookup afterwards) against the
// same scan and save called directly, on a tree of 1,110 directories and
// 11,100 files. Runs under Qt's offscreen platform.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/window/ratio_reporter.h"
#include "desktop/scan_dialog.h"
#include "scan/catalog_writer.h"
#include "scan/scanner.h"

namespace ravlin {
namespace {

namespace fs = std::filesystem;

// root/d0..d9/d0..d9/d0..d9, ten files in every directory below the root.
const std::string& Tree() {
    static const std::string root = [] {
        std::string pattern = (fs::temp_directory_path() / "ravlin-bench-XXXXXX").string();
        const fs::path base = ::mkdtemp(pattern.data());
        const fs::path tree = base / "tree";
        auto fill = [](const fs::path& directory) {
            fs::create_directories(directory);
            for (int f = 0; f < 10; ++f) {
                std::ofstream(directory / ("file" + std::to_string(f) + ".txt")) << "x";
            }
        };
        for (int a = 0; a < 10; ++a) {
            const fs::path da = tree / ("d" + std::to_string(a));
            fill(da);
            for (int b = 0; b < 10; ++b) {
                const fs::path db = da / ("d" + std::to_string(b));
                fill(db);
                for (int c = 0; c < 10; ++c) fill(db / ("d" + std::to_string(c)));
            }
        }
        fs::current_path(base);
        return tree.string();
    }();
    return root;
}

void ScanAndSaveDirectly(benchmark::State& state) {
    const std::string& root = Tree();
    for (auto _ : state) {
        ScanOptions options;
        options.threads = DefaultScanThreads();
        View info;
        ScanToCatalog("Direct.rvc", root, nullptr, options, &info);
    }
}
BENCHMARK(ScanAndSaveDirectly)->Unit(benchmark::kMillisecond);

void AddThroughTheDialog(benchmark::State& state) {
    const std::string& root = Tree();
    ScanDialog dialog(nullptr, "Dialog", false);
    dialog.show();
    dialog.RootEdit().setText(QString::fromStdString(root));
    QApplication::processEvents();
    for (auto _ : state) {
        // Update once the catalog exists; both run the same scan and save.
        QPushButton& button = dialog.CatalogExists() ? dialog.UpdateButton() : dialog.AddButton();
        button.click();
    }
}
BENCHMARK(AddThroughTheDialog)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ravlin

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    ravlin::RatioReporter reporter("ScanAndSaveDirectly", "AddThroughTheDialog",
                                   "dialog / direct (CPU time)");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
