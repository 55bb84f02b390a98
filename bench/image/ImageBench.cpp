// Timings of the image library's per-image work on the user-interface thread:
// a quarter turn of a display picture, and reading a file's corner texts.
// Run: build/bin/image_bench

#include "platform/dicom/DicomObject.h"
#include "platform/handles/PackedDib.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/COverlayConfig.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>

// Two Google Benchmark cases time image work. The first gives a picture object a packed 8-bit
// display bitmap of size by three-quarters size, marks it loaded and times Rotate(1). The second
// writes a six-entry overlay script to a temporary file once. Each iteration then builds an
// overlay config from that script, opens a sample DICOM file and passes every scanned element to
// FillOverlayValue.
static void BM_RotateDisplayPicture(benchmark::State& state) {
    const int size = int(state.range(0));
    CImageObject image("bench");
    image.m_displayDib = platform::PackedDib::Create(size, size * 3 / 4, 8);
    image.SetFlags(kImageLoaded);
    for (auto _ : state) benchmark::DoNotOptimize(image.Rotate(1));
    // Items are the bitmap's pixels per call: at 512 that is 512 * 384 = 196,608 per Rotate.
    state.SetItemsProcessed(state.iterations() * size * (size * 3 / 4));
}
BENCHMARK(BM_RotateDisplayPicture)->Arg(512)->Arg(2048);

static void BM_FillCornerTexts(benchmark::State& state) {
    const char* script = "/tmp/image_bench.script";
    std::ofstream(script) << "[default]\nitem=6\n[value]\n"
                             "0x0010,0x0010,0,0,0,0,\"%s\"\n0x0008,0x0020,0,0,0,0,\"%s\"\n"
                             "0x0028,0x0030,0,0,0,0,\"%s\"\n0x0020,0x0011,0,0,0,0x4000,\"%s\"\n"
                             "0x0028,0x0010,0,0,0,0x8000,\"%s\"\n0x0008,0x0060,0,0,0,0xC000,\"%s\"\n";
    const std::string file = "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm";
    for (auto _ : state) {
        // The config is rebuilt inside the loop, so parsing the script counts in each timed
        // iteration.
        COverlayConfig config(script);
        platform::DicomObject object;
        if (!object.OpenFile(file).ok()) {
            state.SkipWithError("cannot read CT_small.dcm");
            // After SkipWithError the loop must end, so no further iterations are timed against a
            // file that cannot be read.
            break;
        }
        (void)object.Scan([&](const platform::DicomElementView& e) {
            FillOverlayValue(e, config);
            return true;
        });
        // Keeps the filled overlay items from being optimised away.
        benchmark::DoNotOptimize(config.m_items.data());
    }
    // Also reached after the skip above, so the script file is removed either way.
    std::remove(script);
}
BENCHMARK(BM_FillCornerTexts);

BENCHMARK_MAIN();
