// A zoom step in the desktop application, handler plus paint, against the core renderer alone
// for the same view. The window runs on Qt's offscreen platform posing as a 1920 x 1080 screen,
// so a 4000 x 3000 image fills the largest view (1720 x 880). Each step alternates between two
// neighbouring rungs of the zoom ladder, so every step renders a new picture of the same size.
//
// After the runs the program prints the ratio of the two mean times per step.
//
// BM_ViewerZoomStep is the core's whole zoom step (Viewer::ImgInc / ImgDec: the sizing and the
// render) at the top rungs, with the pixels' values drawn and without, interleaved in the same
// run; the program prints their ratio per starting zoom. (Its time per iteration is the two
// steps together.)

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

#include "core/image/bitmap32.hpp"
#include "core/view/view.hpp"
#include "core/app/viewer.hpp"
#include "qt/app.hpp"
#include "qt/platform.hpp"

namespace {

using corvale::Bitmap;
using corvale::Size;

constexpr Size kScreen{1920, 1080};
constexpr int kImageWidth = 4000;
constexpr int kImageHeight = 3000;

class FullHdPlatform : public corvale::qt::Platform {
 public:
  Size ScreenSize(const QWidget*) override { return kScreen; }
};

Bitmap TestImage() {
  Bitmap image(kImageWidth, kImageHeight);
  std::uint32_t state = 1;
  for (int y = 0; y < image.Height(); ++y) {
    std::uint8_t* row = image.Row(y);
    for (int i = 0; i < 3 * image.Width(); ++i) {
      state = state * 1664525u + 1013904223u;
      row[i] = static_cast<std::uint8_t>(state >> 24);
    }
  }
  return image;
}

// Mean seconds per step of each benchmark at each starting zoom, for the ratios: elapsed time,
// and the CPU time of this thread, which other work on a busy machine disturbs less.
struct Times {
  double wall = 0;
  double cpu = 0;
};
std::map<int, Times> gui_seconds;
std::map<int, Times> paint_seconds;  // the paint part of gui_seconds
std::map<int, Times> core_seconds;
std::map<int, Times> viewer_seconds[2];  // without and with the values drawn

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Accumulates both clocks over the timed parts of a benchmark's loop.
class StepClock {
 public:
  void Start() {
    wall_start_ = std::chrono::steady_clock::now();
    cpu_start_ = ThreadCpuSeconds();
  }
  void Stop() {
    total_.wall +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start_).count();
    total_.cpu += ThreadCpuSeconds() - cpu_start_;
  }
  Times Mean(benchmark::IterationCount n) const {
    return {total_.wall / static_cast<double>(n), total_.cpu / static_cast<double>(n)};
  }

 private:
  std::chrono::steady_clock::time_point wall_start_;
  double cpu_start_ = 0;
  Times total_;
};

struct Window {
  corvale::qt::AppWindows windows{std::make_unique<FullHdPlatform>()};
  Window() {
    auto& form = windows.Main();
    form.show();
    QGuiApplication::clipboard()->setImage(corvale::qt::ToQImage(TestImage()));
    form.Clipin->trigger();
    QApplication::processEvents();
  }
};

// Made at the first use and destroyed before the application object.
std::unique_ptr<Window> the_window;
Window& TheWindow() {
  if (!the_window) the_window = std::make_unique<Window>();
  return *the_window;
}

// Zooms the window to `ratio` from 100 %.
void ZoomTo(corvale::qt::TSDIAppForm& form, int ratio) {
  form.Fit->trigger();
  while (form.State().ratio < ratio) form.ImgInc->trigger();
}

void BM_GuiZoomStep(benchmark::State& state) {
  const int start = static_cast<int>(state.range(0));
  auto& form = TheWindow().windows.Main();
  ZoomTo(form, start);
  form.Image1->repaint();
  bool in = true;
  StepClock clock;
  StepClock paint_clock;
  for (auto _ : state) {
    clock.Start();
    if (in) {
      form.ImgInc->trigger();
    } else {
      form.ImgDec->trigger();
    }
    paint_clock.Start();
    form.Image1->repaint();  // paints synchronously into the window's backing store
    paint_clock.Stop();
    clock.Stop();
    in = !in;
  }
  if (form.Image1->DeviceSize() != Size{1720, 880}) state.SkipWithError("the view is not full");
  gui_seconds[start] = clock.Mean(state.iterations());
  paint_seconds[start] = paint_clock.Mean(state.iterations());
  state.counters["view_px"] = 1720.0 * 880.0;
}

void BM_CoreRender(benchmark::State& state) {
  const int start = static_cast<int>(state.range(0));
  const Bitmap image = TestImage();
  const int next = corvale::ZoomInRatio(start);
  const Size view =
      corvale::SizeViewAndWindow({image.Width(), image.Height()}, start, kScreen).view;
  corvale::Bitmap32 out;
  out.Resize(view.width, view.height);
  bool in = true;
  StepClock clock;
  for (auto _ : state) {
    clock.Start();
    // The window's settings at start: the grid on, 8-pixel macroblocks.
    corvale::RenderView(image, {in ? next : start, 0, 0}, {true, 8}, out);
    benchmark::DoNotOptimize(out.Row(0));
    clock.Stop();
    in = !in;
  }
  core_seconds[start] = clock.Mean(state.iterations());
  state.counters["view_px"] = static_cast<double>(view.width) * view.height;
}

// The core's zoom step from `start` to the next rung and back, as the window's handler runs it
// (without the paint), on two viewers of the same image: one drawing the pixels' values, one
// not. Each iteration steps both, in turns, so that a busy machine disturbs both alike.
void BM_ViewerZoomStep(benchmark::State& state) {
  const int start = static_cast<int>(state.range(0));
  static const Bitmap image = TestImage();
  const corvale::ControlSettings controls;  // the window's settings at start
  const corvale::Screen screen(kScreen);
  corvale::Viewer viewers[2]{corvale::Viewer("64"), corvale::Viewer("64")};
  for (int values = 0; values < 2; ++values) {
    viewers[values].Paste(image, controls, screen);
    viewers[values].SetZoom(start, controls, screen);
    viewers[values].SetValuesShown(values == 1, controls);
  }
  bool in = true;
  StepClock clocks[2];
  for (auto _ : state) {
    for (int values = 0; values < 2; ++values) {
      // Which goes first alternates too.
      const int which = (values + (in ? 0 : 1)) % 2;
      corvale::Viewer& viewer = viewers[which];
      clocks[which].Start();
      if (in) {
        viewer.ImgInc(controls, screen);
      } else {
        viewer.ImgDec(controls, screen);
      }
      benchmark::DoNotOptimize(viewer.Snap().picture.Row(0));
      clocks[which].Stop();
    }
    in = !in;
  }
  for (const corvale::Viewer& viewer : viewers) {
    if (viewer.Snap().view_size != Size{1720, 880}) state.SkipWithError("the view is not full");
  }
  for (int values = 0; values < 2; ++values) {
    viewer_seconds[values][start] = clocks[values].Mean(state.iterations());
  }
}

// The floor: one copy of the painted view's bytes (1720 x 880 pixels, 4 bytes each), between
// buffers that are already in memory, as the zoom step's buffers are.
Times memcpy_seconds;
void BM_MemcpyView(benchmark::State& state) {
  const std::size_t bytes = std::size_t{1720} * 880 * 4;
  std::vector<std::uint8_t> from(bytes, 1);
  std::vector<std::uint8_t> to(bytes, 2);
  StepClock clock;
  for (auto _ : state) {
    clock.Start();
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    clock.Stop();
    from[0] = static_cast<std::uint8_t>(from[0] + 1);
  }
  memcpy_seconds = clock.Mean(state.iterations());
}

BENCHMARK(BM_MemcpyView)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CoreRender)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_GuiZoomStep)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ViewerZoomStep)
    ->Arg(2400)
    ->Arg(5000)
    ->Arg(9500)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  corvale::qt::SetUpApplication(app);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  the_window.reset();
  for (const auto& [start, gui] : gui_seconds) {
    const auto core = core_seconds.find(start);
    if (core == core_seconds.end() || core->second.wall <= 0 || core->second.cpu <= 0) continue;
    std::printf(
        "zoom step from %d %%: handler+paint %.3f ms (cpu %.3f), core render %.3f ms (cpu %.3f), "
        "ratio %.2f (cpu %.2f)\n",
        start, gui.wall * 1e3, gui.cpu * 1e3, core->second.wall * 1e3, core->second.cpu * 1e3,
        gui.wall / core->second.wall, gui.cpu / core->second.cpu);
    const Times paint = paint_seconds[start];
    std::printf("zoom step from %d %%: of which handler %.3f ms (cpu %.3f), paint %.3f ms (cpu %.3f)\n",
                start, (gui.wall - paint.wall) * 1e3, (gui.cpu - paint.cpu) * 1e3, paint.wall * 1e3,
                paint.cpu * 1e3);
    if (memcpy_seconds.wall > 0 && memcpy_seconds.cpu > 0) {
      std::printf(
          "zoom step from %d %%: handler+paint / memcpy of the view (%.3f ms) = %.2f (cpu %.2f)\n",
          start, memcpy_seconds.wall * 1e3, gui.wall / memcpy_seconds.wall,
          gui.cpu / memcpy_seconds.cpu);
    }
  }
  for (const auto& [start, with] : viewer_seconds[1]) {
    const auto without = viewer_seconds[0].find(start);
    if (without == viewer_seconds[0].end() || without->second.wall <= 0) continue;
    std::printf(
        "viewer zoom step from %d %%: values drawn %.3f ms (cpu %.3f), not drawn %.3f ms "
        "(cpu %.3f), ratio %.2f (cpu %.2f)\n",
        start, with.wall * 1e3, with.cpu * 1e3, without->second.wall * 1e3,
        without->second.cpu * 1e3, with.wall / without->second.wall,
        with.cpu / without->second.cpu);
  }
  return 0;
}
