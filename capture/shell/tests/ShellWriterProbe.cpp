// A stamping writer for tests run as a process of its own: stamps a copy of a
// sample CT image into the file FOLDER/NAME COUNT times, each time with its
// number as the patient ID (the file shell's replacement of an existing file,
// as a stamping or format change does it), prints how many writes failed
// ("failed N of COUNT", each failure on the standard error stream), and reads
// the file back: it must hold the last write. Its first write into the folder
// runs the clean-up of what killed writers left there, as every writer's does.
//
//     shell_writer_probe FOLDER NAME COUNT
#include "capture/shell/DicomEditObject.h"
#include "capture/shell/testing/EditTestSupport.h"
#include "platform/dicom/DicomTags.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The patient ID the file at path holds, empty when it cannot be read.
std::string PatientIdOf(const std::string& path)
{
    DicomEditObject written;
    if (!written.Open(path))
        return {};
    const EditElement* id = written.Find(platform::kPatientIdTag);
    if (id == nullptr || !id->value)
        return {};
    std::string text(*id->value);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: shell_writer_probe FOLDER NAME COUNT\n");
        return 2;
    }
    const std::string file = (std::filesystem::path(argv[1]) / argv[2]).string();
    const long count = std::strtol(argv[3], nullptr, 10);
    DicomEditObject object;
    if (!object.Open(edit_test::Pydicom("CT_small.dcm"))) {
        std::fprintf(stderr, "cannot open the sample: %s\n", object.LastError().c_str());
        return 2;
    }
    long failed = 0;
    for (long i = 0; i < count; ++i) {
        if (!object.SetText(platform::kPatientIdTag, std::to_string(i)) || !object.Write(file)) {
            ++failed;
            std::fprintf(stderr, "write %ld: %s\n", i, object.LastError().c_str());
        }
    }
    std::printf("failed %ld of %ld\n", failed, count);
    if (const std::string last = PatientIdOf(file); count > 0 && last != std::to_string(count - 1)) {
        std::fprintf(stderr, "the file holds the write %s, not the last one\n", last.c_str());
        return 1;
    }
    return failed == 0 ? 0 : 1;
}
