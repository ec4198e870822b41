// The owner-drawn list box with 100,000 items (a directory of that many
// files): filling it with redraw off against Qt's item-per-entry
// QListWidget doing the same, and painting it, which should cost the same
// for 100,000 items as for 100 since only the visible ones are drawn. Runs
// under Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <cstdlib>
#include <string>

#include "bench/window/ratio_reporter.h"
#include "platform/qt/list_box.h"

namespace ravlin {
namespace {

constexpr int32_t kItems = 100000;

void FillQListWidget(benchmark::State& state) {
    for (auto _ : state) {
        QListWidget list;
        list.setUniformItemSizes(true);
        list.setUpdatesEnabled(false);
        for (int32_t i = 0; i < kItems; ++i) list.addItem(QString());
        list.setUpdatesEnabled(true);
        benchmark::DoNotOptimize(list.count());
    }
}
BENCHMARK(FillQListWidget)->Unit(benchmark::kMillisecond);

void FillListBox(benchmark::State& state) {
    for (auto _ : state) {
        ListBox list(ListBox::Kind::kValues);
        list.SetRedraw(false);
        for (int32_t i = 0; i < kItems; ++i) list.AddItem(0);
        list.SetRedraw(true);
        benchmark::DoNotOptimize(list.Count());
    }
}
BENCHMARK(FillListBox)->Unit(benchmark::kMillisecond);

// Paints a 300 x 400 list scrolled to its middle item; every visible item is
// composed by the draw hook as the window's drawers do.
void PaintListBox(benchmark::State& state) {
    const int32_t items = static_cast<int32_t>(state.range(0));
    ListBox list(ListBox::Kind::kValues);
    list.resize(300, 400);
    list.SetDrawItem([](ItemCanvas& canvas) {
        canvas.DrawItemText("file" + std::to_string(canvas.Index()) + ".txt", 0);
        canvas.DrawItemText("12,345  01/02/98", 150);
    });
    list.SetRedraw(false);
    for (int32_t i = 0; i < items; ++i) list.AddItem(i);
    list.SetRedraw(true);
    list.SetCurSel(items / 2);
    for (auto _ : state) benchmark::DoNotOptimize(list.grab());
}
BENCHMARK(PaintListBox)->Arg(100)->Arg(kItems)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ravlin

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    ravlin::RatioReporter reporter("FillQListWidget", "FillListBox",
                                   "list box fill / QListWidget fill (CPU time)");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
