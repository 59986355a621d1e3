// Memory and time of the bitmap tool on the hostile shapes a stranger's
// project may hold: run-length bitmaps that claim the largest image the
// reader accepts in a few bytes each, and one very large 1-bit bitmap in the
// preview. Each run happens in a forked child, so peak_MB is its own peak
// resident memory (start_MB is what the child had from the fork).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "PeakMemory.h"
#include "pixvane/src/fmePicture.h"
#include "pixvane/src/uProject.h"
#include "platform/ui/PaintBox.h"
#include "platform/ui/ScrollBox.h"
#include "tests/support/BmpFiles.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string BenchFile(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()))).string();
}

// An 8-bit run-length file of 8192 x 8192 pixels (64 MiB decoded, the
// largest the reader takes) whose pixels are a single end-of-bitmap mark,
// with a full colour table as real files carry.
std::vector<uint8_t> LargestRunLengthFile() { return testbmp::Encode(testbmp::RunLength8(8192, 8192, {0, 1})); }

void WriteRunLengthProject(const std::string& file, int bitmaps) {
    const std::vector<uint8_t> image = LargestRunLengthFile();
    pixvane::TProject project;
    pixvane::TPrjSection* section = project.Sections()->Add();
    section->SetName("Hostile");
    for (int i = 0; i < bitmaps; ++i) {
        pixvane::TPrjPicture* bitmap = section->Pictures()->Add();
        bitmap->SetTextId("Rle" + std::to_string(i));
        bitmap->SetNumberId(i + 1);
        auto graphic = std::make_unique<platform::TBitmap>();
        graphic->LoadFromBytes(image.data(), image.size());
        auto* picture = new platform::TPicture;
        picture->SetGraphic(std::move(graphic));
        bitmap->SetPicture(picture);
    }
    project.SaveToFile(file);
}

constexpr int kRunLengthBitmaps = 16;

// Opening a project of run-length bitmaps: none of them is shown yet.
void BM_PixvaneLoadRunLengthProject(benchmark::State& state) {
    const std::string file = BenchFile("pixvane-rle.prj");
    WriteRunLengthProject(file, kRunLengthBitmaps);
    bench::MeasureInChild(state, [&](std::map<std::string, double>& figures) {
        const auto start = Clock::now();
        pixvane::TProject project;
        project.LoadFromFile(file);
        figures["seconds"] = SecondsSince(start);
        figures["bitmaps"] = project.GetBitmapCount();
    });
    state.counters["file_KB"] = static_cast<double>(std::filesystem::file_size(file)) / 1024.0;
    std::filesystem::remove(file);
}
BENCHMARK(BM_PixvaneLoadRunLengthProject)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int& OnOffscreenPlatform(int& argc) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return argc;
}

// A window of the bitmap frame's usual size on Qt's offscreen platform.
struct TPreviewWindow {
    int argc = 1;
    char name[8] = "bench";
    char* argv[2] = {name, nullptr};
    QApplication app{OnOffscreenPlatform(argc), argv};
    pixvane::TPictureFrame frame;

    TPreviewWindow() {
        frame.resize(800, 753);
        frame.show();
        // Paints reach the frame only once the platform has exposed its window.
        while (!frame.windowHandle() || !frame.windowHandle()->isExposed())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // The frame raises for a bitmap without a data block, as the tool does.
    void Show(pixvane::TPrjPicture* bitmap) {
        try {
            frame.ShowPicture(bitmap);
        } catch (const platform::Exception&) {
        }
    }
    void Repaint() { frame.PaintBox->repaint(); }
};

// Opening the same project and showing each bitmap in turn in the preview,
// as a user stepping through the tree does.
void BM_PixvaneShowRunLengthBitmaps(benchmark::State& state) {
    const std::string file = BenchFile("pixvane-rle-show.prj");
    WriteRunLengthProject(file, kRunLengthBitmaps);
    bench::MeasureInChild(state, [&](std::map<std::string, double>& figures) {
        TPreviewWindow window;
        const auto start = Clock::now();
        pixvane::TProject project;
        project.LoadFromFile(file);
        pixvane::TPrjPictureCollection* bitmaps = project.Sections()->Items(0)->Pictures();
        for (int i = 0; i < bitmaps->Count(); ++i) {
            window.Show(bitmaps->Items(i));
            // A bitmap without a data block keeps the preview's last size; a
            // large one stands in for it here.
            window.frame.PaintBox->resize(16384, 16384);
            window.Repaint();
        }
        figures["seconds"] = SecondsSince(start);
    });
    std::filesystem::remove(file);
}
BENCHMARK(BM_PixvaneShowRunLengthBitmaps)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// One 32768 x 16384 1-bit bitmap (64 MiB of pixels) in the preview: the
// first paint, then repaints of the same view and of a view scrolled to the
// middle.
void BM_PixvanePreviewRepaintLargeOneBit(benchmark::State& state) {
    bench::MeasureInChild(state, [&](std::map<std::string, double>& figures) {
        TPreviewWindow window;
        pixvane::TProject project;
        pixvane::TPrjPicture* bitmap = project.Sections()->Add()->Pictures()->Add();
        auto graphic = std::make_unique<platform::TBitmap>();
        graphic->NewImage(32768, 16384, 1);
        for (int32_t y = 0; y < graphic->Height(); ++y) {
            uint8_t* row = graphic->MutableScanLine(y);
            for (size_t x = 0; x < graphic->RowSize(); ++x)
                row[x] = static_cast<uint8_t>(x * 7 + static_cast<size_t>(y));
        }
        auto* picture = new platform::TPicture;
        picture->SetGraphic(std::move(graphic));
        bitmap->SetPicture(picture);
        figures["bitmap_MB"] = bench::PeakResidentMB();

        window.Show(bitmap);
        auto start = Clock::now();
        window.Repaint();
        figures["first_paint_s"] = SecondsSince(start);

        constexpr int kRepaints = 3;
        start = Clock::now();
        for (int i = 0; i < kRepaints; ++i)
            window.Repaint();
        const double repaints = SecondsSince(start);
        figures["repaint_s"] = repaints / kRepaints;

        window.frame.ScrollBox->horizontalScrollBar()->setValue(32768);
        window.frame.ScrollBox->verticalScrollBar()->setValue(16384);
        start = Clock::now();
        window.Repaint();
        figures["scrolled_repaint_s"] = SecondsSince(start);
        figures["seconds"] = figures["first_paint_s"] + repaints + figures["scrolled_repaint_s"];
    });
}
BENCHMARK(BM_PixvanePreviewRepaintLargeOneBit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
