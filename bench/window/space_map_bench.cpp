// The space map of a large catalog: opening the map (layout and first
// paint), a repaint after a resize (the kept layout drawn at the new size)
// and a repaint as the pointer moves (the picture copied, one cell
// outlined), beside a plain paint of as many rectangles as the map has
// cells. Opening the catalog itself is timed too, for scale: the window
// opens the map of a catalog it already has open.
//
// The catalog is $RAVLIN_BENCH_CATALOG, or /tmp/bench-cats/tree.rvc (made
// by scripts/bench-scan.sh from the generated 1,000,000-file tree). Runs
// under Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "bench/window/ratio_reporter.h"
#include "catalog/catalog.h"
#include "desktop/space_map.h"
#include "platform/qt/paint_area.h"
#include "scan/find.h"

namespace ravlin {
namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 800;

std::filesystem::path CatalogPath() {
    const char* chosen = std::getenv("RAVLIN_BENCH_CATALOG");
    return (chosen && *chosen) ? std::filesystem::path(chosen)
                               : std::filesystem::path("/tmp/bench-cats/tree.rvc");
}

std::unique_ptr<OpenCatalog> OpenBenchCatalog() {
    const std::filesystem::path path = CatalogPath();
    return std::make_unique<OpenCatalog>(path.filename().string(), path.parent_path().string());
}

const OpenCatalog& Catalog() {
    static const std::unique_ptr<OpenCatalog> catalog = OpenBenchCatalog();
    return *catalog;
}

FindHost& Host() {
    static FindHost host;
    return host;
}

// A map window shown at the benchmark's size, laid out and painted once.
std::unique_ptr<SpaceMapWindow> ShownMap() {
    auto map = std::make_unique<SpaceMapWindow>(Host(), Catalog());
    map->resize(kWidth, kHeight);
    map->show();
    // Painting starts once the platform has exposed the window.
    while (!map->windowHandle() || !map->windowHandle()->isExposed()) QApplication::processEvents();
    map->Map().repaint();
    return map;
}

void OpenTheCatalog(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(OpenBenchCatalog());
}
BENCHMARK(OpenTheCatalog)->Unit(benchmark::kMillisecond)->Iterations(3);

void OpenTheMap(benchmark::State& state) {
    size_t cells = 0;
    for (auto _ : state) {
        auto map = ShownMap();
        cells = map->Layout().Cells().size();
    }
    state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(OpenTheMap)->Unit(benchmark::kMillisecond)->Iterations(5);

void RepaintAfterResize(benchmark::State& state) {
    auto map = ShownMap();
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        map->resize(wide ? kWidth + 40 : kWidth, wide ? kHeight + 30 : kHeight);
        map->Map().repaint();
    }
}
BENCHMARK(RepaintAfterResize)->Unit(benchmark::kMillisecond);

void RepaintAsThePointerMoves(benchmark::State& state) {
    auto map = ShownMap();
    std::mt19937 random(1);
    PaintArea& area = map->Map();
    for (auto _ : state) {
        const QPointF at(static_cast<double>(random() % static_cast<unsigned>(area.width())),
                         static_cast<double>(random() % static_cast<unsigned>(area.height())));
        QMouseEvent move(QEvent::MouseMove, at, area.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&area, &move);
        area.repaint();
    }
}
BENCHMARK(RepaintAsThePointerMoves)->Unit(benchmark::kMillisecond);

// The same number of rectangles as the map's cells, each plainly
// filled, at the sizes the map gives them, into a picture of its size.
void PlainPaintOfTheSameRectangles(benchmark::State& state) {
    auto map = ShownMap();
    const std::vector<SpaceCell> cells = map->Layout().Cells();
    const QSize size = map->Map().size();
    QImage picture(size, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&picture);
        for (const SpaceCell& cell : cells) {
            const QRect r(static_cast<int>(cell.rect.x), static_cast<int>(cell.rect.y),
                          static_cast<int>(cell.rect.width), static_cast<int>(cell.rect.height));
            painter.fillRect(r, QColor(0x80, 0x90, 0xA0));
        }
        benchmark::DoNotOptimize(picture.constBits());
    }
    state.counters["cells"] = static_cast<double>(cells.size());
}
BENCHMARK(PlainPaintOfTheSameRectangles)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ravlin

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    if (!std::filesystem::exists(ravlin::CatalogPath())) {
        std::fprintf(stderr, "no catalog at %s: make it with scripts/bench-scan.sh\n",
                     ravlin::CatalogPath().c_str());
        return 1;
    }
    ravlin::Catalog();
    benchmark::Initialize(&argc, argv);
    ravlin::RatioReporter reporter("PlainPaintOfTheSameRectangles", "RepaintAfterResize",
                                   "repaint after a resize / plain paint of as many rectangles");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
