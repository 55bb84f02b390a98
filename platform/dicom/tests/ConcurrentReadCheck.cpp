// Two threads read DICOM files through the CTN wrapper at once, as the image
// loader and a second viewer do; built with ThreadSanitizer, any race aborts the
// run. Exit code 0 when both threads saw the same values as a lone reader.

#include "platform/dicom/DicomObject.h"

#include <cstdio>
#include <string>
#include <thread>

namespace {

std::string Read(const std::string& path) {
    platform::DicomObject object;
    if (!object.OpenFile(path).ok()) return "open failed";
    std::string all;
    auto status = object.Scan([&](const platform::DicomElementView& e) {
        all += std::to_string(e.tag) + ":" + std::string(e.Bytes().substr(0, 64)) + "|";
        return true;
    });
    if (!status.ok()) return "scan failed";
    platform::DicomObject missing;
    if (missing.OpenFile(path + ".missing").ok()) return "missing file opened";
    return all;
}

}  // namespace

int main() {
    const std::string dir = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";
    const std::string a = dir + "CT_small.dcm", b = dir + "MR_small.dcm";
    const std::string expectA = Read(a), expectB = Read(b);
    int bad = 0;
    std::thread t1([&] { for (int i = 0; i < 20; ++i) if (Read(a) != expectA) ++bad; });
    int bad2 = 0;
    std::thread t2([&] { for (int i = 0; i < 20; ++i) if (Read(b) != expectB) ++bad2; });
    t1.join();
    t2.join();
    if (bad + bad2 != 0 || expectA.find("failed") != std::string::npos) {
        std::fprintf(stderr, "concurrent reads differ: %d %d\n", bad, bad2);
        return 1;
    }
    std::puts("concurrent reads agree");
    return 0;
}
