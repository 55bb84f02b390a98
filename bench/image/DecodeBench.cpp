// Frame decoding and window/level timings beside dcmtk's decoders on the same
// files, in one run and in one process: a 512 × 512 16-bit CT-like frame in each
// syntax the viewer decodes (native, RLE, lossless JPEG, 12-bit lossy JPEG) and a
// 640 × 480 RGB baseline frame, each decoded from its file (page cache) to a
// frame buffer by both sides, both warm, in alternating rounds; then the
// window/level mapping of a 512 × 512 16-bit frame at each quarter turn and with
// a new window each time, beside a plain copy of the frame's bytes.
// Run: build/bin/decode_bench [rounds] [text]   (needs dcmtk's tools on the
// path to make the files); with a text, only the frames whose name holds it
// (for a profile of one path), and no window/level figures.

#include "bench/common/BenchTools.h"
#include "outside/decoders/InverseDct12.h"
#include "outside/decoders/testing/ScopedTransformLimit.h"
#include "platform/handles/GlobalMemory.h"
#include "platform/testsupport/TempFolder.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/loading/CLutControl.h"
#include "viewer/image/loading/DicomFileScanner.h"
#include "viewer/image/loading/FrameDecoder.h"
#include "viewer/image/loading/ImageAttributes.h"

#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmjpeg/djdecode.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Seconds per call: repeated until at least `budget` seconds have passed.
double TimePerCall(const std::function<void()>& call, double budget = 0.4)
{
    call();  // warm up
    int calls = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        call();
        ++calls;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < budget);
    return elapsed / calls;
}

bool Run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}



// A CT-like picture: a disc of soft tissue with a few dense spots and noise.
std::string MakeCt(const std::string& folder)
{
    const int size = 512;
    std::vector<uint16_t> pixels(size_t(size) * size);
    uint32_t seed = 12345;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            seed = seed * 1103515245u + 12345u;
            const double r = std::hypot(x - 256.0, y - 256.0);
            int v = r < 220 ? 1040 + int(40 * std::sin(x / 17.0) * std::cos(y / 23.0)) : 24;
            if (std::hypot(x - 200.0, y - 300.0) < 30 || std::hypot(x - 330.0, y - 220.0) < 18)
                v = 2200;
            v += int((seed >> 16) % 21) - 10;
            pixels[size_t(y) * size + size_t(x)] = uint16_t(std::clamp(v, 0, 4095));
        }
    std::ofstream(folder + "/ct.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size() * 2));
    std::ofstream(folder + "/ct.dump") << "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =CTImageStorage\n"
                                       << "(0008,0018) UI 1.2.3.4.5.6\n(0028,0002) US 1\n(0028,0004) CS MONOCHROME2\n"
                                       << "(0028,0010) US 512\n(0028,0011) US 512\n(0028,0100) US 16\n"
                                       << "(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n"
                                       << "(0028,1050) DS 40\n(0028,1051) DS 400\n(0028,1052) DS -1024\n"
                                       << "(7fe0,0010) OW =" << folder << "/ct.raw\n";
    Run("dump2dcm +te " + folder + "/ct.dump " + folder + "/ct.dcm");
    return folder + "/ct.dcm";
}

std::string MakeRgb(const std::string& folder)
{
    const int w = 640, h = 480;
    std::vector<uint8_t> pixels(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &pixels[(size_t(y) * w + size_t(x)) * 3];
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t(128 + 100 * std::sin((x + y) / 40.0));
        }
    std::ofstream(folder + "/rgb.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
    std::ofstream(folder + "/rgb.dump") << "(0002,0010) UI =LittleEndianExplicit\n"
                                        << "(0008,0016) UI =SecondaryCaptureImageStorage\n(0008,0018) UI 1.2.3.4.5.7\n"
                                        << "(0028,0002) US 3\n(0028,0004) CS RGB\n(0028,0006) US 0\n"
                                        << "(0028,0010) US 480\n(0028,0011) US 640\n(0028,0100) US 8\n"
                                        << "(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n"
                                        << "(7fe0,0010) OB =" << folder << "/rgb.raw\n";
    Run("dump2dcm +te " + folder + "/rgb.dump " + folder + "/rgb_native.dcm");
    Run("dcmcjpeg +eb " + folder + "/rgb_native.dcm " + folder + "/rgb.dcm");
    return folder + "/rgb.dcm";
}

// Ours, file to frame: the attributes read and frame 0 decoded into the image's
// raw buffer, as the loading thread does for a new image.
double DecodeTime(const std::string& path)
{
    bool ok = true;
    const double t = TimePerCall([&] {
        CImageObject image(path);
        DicomFileScanner scanner;
        ok = ok && scanner.Open(path).ok() && ReadImageAttributes(image, scanner);
        FILE* file = std::fopen(path.c_str(), "rb");
        ok = ok && file && DecodeFrame(file, &image, 0);
        if (file)
            std::fclose(file);
    });
    return ok ? t : -1;
}

// dcmtk in process, file to frame: the file parsed (pixel data left on disk
// until asked for, as dcmtk does for large values) and frame 0 decoded into a
// buffer of its uncompressed size.
double DcmtkDecodeTime(const std::string& path)
{
    bool ok = true;
    const double t = TimePerCall([&] {
        DcmFileFormat file;
        ok = ok && file.loadFile(path.c_str()).good();
        DcmDataset* dataset = file.getDataset();
        DcmElement* pixels = nullptr;
        ok = ok && dataset->findAndGetElement(DCM_PixelData, pixels).good();
        Uint32 frameSize = 0;
        ok = ok && pixels->getUncompressedFrameSize(dataset, frameSize).good();
        std::vector<Uint8> frame(frameSize);
        Uint32 startFragment = 0;
        OFString colourModel;
        ok = ok && pixels->getUncompressedFrame(dataset, 0, startFragment, frame.data(), frameSize, colourModel).good();
    });
    return ok ? t : -1;
}

// The path the decoder takes for the frame under that limit (its quantisation
// values all take the vector paths).
codec::TransformPath WidestPathUnder(codec::TransformPath limit)
{
    const codec::testing::ScopedTransformLimit set(codec::TransformPathName(limit));
    return codec::WidestTransformPath();
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string only = argc > 2 ? argv[2] : "";
    DJDecoderRegistration::registerCodecs();
    DcmRLEDecoderRegistration::registerCodecs();
    const test_support::TempFolder work;
    const std::string folder = work.Path();
    const std::string ct = MakeCt(folder);
    Run("dcmcrle " + ct + " " + folder + "/ct_rle.dcm");
    Run("dcmcjpeg +e1 " + ct + " " + folder + "/ct_lossless.dcm");
    Run("dcmcjpeg +ee " + ct + " " + folder + "/ct_lossy12.dcm");
    const std::string rgb = MakeRgb(folder);

    struct Row {
        std::string name;
        std::string file;
        const char* transform = nullptr;  // LOSSY_JPEG_TRANSFORM while the row runs
    };
    std::vector<Row> rows = {
        {"CT 512x512 16-bit native", ct},
        {"CT 512x512 16-bit RLE", folder + "/ct_rle.dcm"},
        {"CT 512x512 16-bit lossless JPEG", folder + "/ct_lossless.dcm"},
    };
    // The 12-bit lossy frame once per inverse DCT path this processor runs,
    // the wider ones kept off by the variable the decoder library reads.
    std::vector<codec::TransformPath> measured;
    for (const codec::TransformPath limit :
         {codec::TransformPath::Avx512, codec::TransformPath::Avx2, codec::TransformPath::Scalar}) {
        const codec::TransformPath path = WidestPathUnder(limit);
        if (std::find(measured.begin(), measured.end(), path) != measured.end())
            continue;
        measured.push_back(path);
        rows.push_back({std::string("CT 512x512 12-bit lossy JPEG, ") + codec::TransformPathName(path),
                        folder + "/ct_lossy12.dcm", codec::TransformPathName(limit)});
    }
    rows.push_back({"RGB 640x480 baseline JPEG", rgb});
    std::printf("file to decoded frame, in process, both warm; medians of %d alternating rounds\n", rounds);
    std::printf("load average before: %s\n", bench::LoadAverage().c_str());
    std::printf("%-42s %12s %12s %8s\n", "frame", "ours (ms)", "dcmtk (ms)", "ratio");
    for (const auto& row : rows) {
        if (row.name.find(only) == std::string::npos)
            continue;
        std::optional<codec::testing::ScopedTransformLimit> limit;
        if (row.transform)
            limit.emplace(row.transform);
        std::vector<double> ours, theirs, ratios;
        for (int round = 0; round < rounds; ++round) {
            // Which side goes first alternates, so both meet the same load.
            double a = 0, b = 0;
            if (round % 2 == 0) {
                a = DecodeTime(row.file);
                b = DcmtkDecodeTime(row.file);
            } else {
                b = DcmtkDecodeTime(row.file);
                a = DecodeTime(row.file);
            }
            if (a < 0 || b < 0) {
                std::fprintf(stderr, "could not decode %s\n", row.file.c_str());
                return 1;
            }
            ours.push_back(a);
            theirs.push_back(b);
            ratios.push_back(a / b);
        }
        std::printf("%-42s %12.3f %12.3f %8.3f\n", row.name.c_str(), bench::Median(ours) * 1e3, bench::Median(theirs) * 1e3,
                    bench::Median(ratios));
    }
    std::printf("load average after: %s\n", bench::LoadAverage().c_str());
    if (!only.empty())
        return 0;

    // Window/level of the decoded 512 × 512 16-bit frame into its display
    // picture, as the window/level thread renders it, beside a copy of the
    // frame's own bytes; each figure is the median of several timings.
    CImageObject image(ct);
    DicomFileScanner scanner;
    if (!scanner.Open(ct).ok() || !ReadImageAttributes(image, scanner))
        return 1;
    FILE* file = std::fopen(ct.c_str(), "rb");
    DecodeFrame(file, &image, 0);
    std::fclose(file);
    image.SetFlags(kImageLoaded);
    CLutControl lut;
    const double pixels = 512.0 * 512.0;
    auto median = [](const std::function<void()>& call) {
        std::vector<double> times;
        for (int run = 0; run < 9; ++run)
            times.push_back(TimePerCall(call, 0.05));
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    std::printf("\n%-34s %12s\n", "window/level 512x512 16-bit", "ns/pixel");
    double window = 0;
    for (int turns = 0; turns < 4; ++turns) {
        image.SetQuarterTurns(turns);
        const double t = median([&] { lut.ApplyWindow(&image); });
        if (turns == 0)
            window = t;
        std::printf("  %-32s %12.3f\n", (std::to_string(turns) + " quarter turns").c_str(), t / pixels * 1e9);
    }
    image.SetQuarterTurns(0);
    const int centre = image.m_windowCentre;
    const double dragged = median([&] {
        // A window drag: every render has a new window, hence a new table.
        image.m_windowCentre = image.m_windowCentre == centre ? centre + 1 : centre;
        lut.ApplyWindow(&image);
    });
    std::printf("  %-32s %12.3f\n", "new window each time", dragged / pixels * 1e9);
    std::vector<uint8_t> from(512 * 512 * 2), to(from.size());
    {
        platform::LockedMemory raw = platform::GlobalMemory::Lock(image.m_rawBuffer);
        if (!raw || raw.Size() < from.size())
            return 1;
        std::memcpy(from.data(), raw.Data(), from.size());
    }
    const double copy = median([&] {
        std::memcpy(to.data(), from.data(), from.size());
        asm volatile("" : : "r"(to.data()) : "memory");
    });
    std::printf("%-34s %12.3f ns/pixel\n", "memory copy of the same bytes", copy / pixels * 1e9);
    std::printf("%-34s %12.3f\n", "ratio (no turn) to the copy", window / copy);
    return 0;
}
