// One screen update of the display console: a 640 x 480, 8-bit screen drawn
// at zoom 2 into the window's backing image, against a plain copy of the
// backing image's bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "vistrel/src/uDibImage.h"

using namespace vistrel;

namespace {

struct TScreen {
    TBitmapInfo Info{};
    std::vector<uint8_t> Bits;
    TDibFormat Format;
    std::vector<uint32_t> Backing;

    TScreen() {
        Info.bmiHeader.biSize = sizeof(TBitmapInfoHeader);
        Info.bmiHeader.biWidth = 640;
        Info.bmiHeader.biHeight = 480;
        Info.bmiHeader.biBitCount = 8;
        for (int i = 0; i < 256; ++i)
            Info.bmiColors[i] = TRGBQuad{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
        DescribeDib(Info, Format);
        Bits.resize(Format.ImageSize);
        for (size_t i = 0; i < Bits.size(); ++i)
            Bits[i] = uint8_t(i * 31 + i / 640);
        Backing.resize(size_t(1280) * 960);
    }
};

void BM_DisplayUpdate640x480x8Zoom2(benchmark::State& state) {
    TScreen screen;
    for (auto _ : state) {
        // The format is described at every update, as the console does.
        DescribeDib(screen.Info, screen.Format);
        DrawDib(screen.Format, screen.Bits.data(), 2, screen.Backing.data(), 1280);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(screen.Backing.size() * 4));
}
BENCHMARK(BM_DisplayUpdate640x480x8Zoom2)->Unit(benchmark::kMicrosecond);

void BM_CopyOfTheBackingImage1280x960(benchmark::State& state) {
    std::vector<uint32_t> source(size_t(1280) * 960, 0x00FF8040), dest(source.size());
    for (auto _ : state) {
        std::memcpy(dest.data(), source.data(), dest.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dest.size() * 4));
}
BENCHMARK(BM_CopyOfTheBackingImage1280x960)->Unit(benchmark::kMicrosecond);

}  // namespace
