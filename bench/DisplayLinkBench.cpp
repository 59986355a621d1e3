// The display console's link with its driver: the named event's signal and
// wake, the shared mutex, and a whole screen update through the link (mutex,
// guarded header and pixel views, draw) against the draw alone. The guards
// that keep a peer from hanging or crashing the console must cost next to
// nothing on this path.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/SyncObjs.h"
#include "vistrel/src/uDisplayLink.h"

using namespace platform;
using namespace vistrel;

namespace {

void UseOwnObjectNamespace() {
    const std::string ns = "kavrin_bench_" + std::to_string(getpid()) + "_";
    setenv("KAVRIN_OBJECT_NAMESPACE", ns.c_str(), 1);
}

// One signal through an event to a waiting thread and one back.
void BM_EventSignalAndWakeRoundTrip(benchmark::State& state) {
    UseOwnObjectNamespace();
    auto ping = TNamedEvent::Create("Ping");
    auto pong = TNamedEvent::Create("Pong");
    std::atomic<bool> stop{false};
    std::thread partner([&] {
        while (!stop) {
            if (ping->WaitFor(100) == TWaitResult::wrSignaled)
                pong->SetEvent();
        }
    });
    for (auto _ : state) {
        ping->SetEvent();
        pong->WaitFor(INFINITE);
    }
    stop = true;
    partner.join();
}
BENCHMARK(BM_EventSignalAndWakeRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MutexTakeAndRelease(benchmark::State& state) {
    UseOwnObjectNamespace();
    auto mutex = TNamedMutex::Create("Mutex", false);
    for (auto _ : state) {
        mutex->WaitFor(MutexWaitMs);
        mutex->Release();
    }
}
BENCHMARK(BM_MutexTakeAndRelease);

// Draws into a backing image as the console's window does.
class TBackingView : public TDisplayView {
public:
    std::vector<uint32_t> Backing = std::vector<uint32_t>(size_t(1280) * 960);
    void ShowScreen() override {}
    void HideScreen() override {}
    void SetScreenSize(int32_t, int32_t) override {}
    void DrawScreen(const TDibFormat& format, const uint8_t* bits, int32_t zoom) override {
        DrawDib(format, bits, zoom, Backing.data(), 1280);
    }
};

// A 640 x 480, 8-bit screen at zoom 2, presented through the shared mapping.
void PresentScreen(TFileMapping& mapping) {
    auto header = mapping.MapView(0, HeaderViewSize);
    auto* h = reinterpret_cast<TDisplayHeader*>(header->Data());
    TBitmapInfoHeader& info = h->BitmapInfo.bmiHeader;
    info.biSize = sizeof(TBitmapInfoHeader);
    info.biWidth = 640;
    info.biHeight = 480;
    info.biPlanes = 1;
    info.biBitCount = 8;
    for (int i = 0; i < 256; ++i)
        h->BitmapInfo.bmiColors[i] = TRGBQuad{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
    auto pixels = mapping.MapView(PixelAreaOffset, 640 * 480);
    for (size_t i = 0; i < pixels->Length(); ++i)
        pixels->Data()[i] = uint8_t(i * 31 + i / 640);
    h->ScreenActive = 1;
    h->Changed = 1;
}

void BM_LinkUpdate640x480x8Zoom2(benchmark::State& state) {
    UseOwnObjectNamespace();
    TBackingView view;
    int32_t zoom = 2;
    TDisplayLink link(view, zoom);
    link.OpenDisplay();
    auto mapping = TFileMapping::Open(DisplayMappingName);
    PresentScreen(*mapping);
    link.UpdateDisplay(nullptr);  // maps the pixel view once
    for (auto _ : state) {
        link.UpdateDisplay(nullptr);
        benchmark::ClobberMemory();
    }
    link.CloseDisplay();
}
BENCHMARK(BM_LinkUpdate640x480x8Zoom2)->Unit(benchmark::kMicrosecond);

}  // namespace
