#pragma once
// Judges a data set a DICOM gate received, as written beside its target (bare in
// implicit VR little endian, else after file meta information naming the
// syntax it came in), before it is stored or answered: it must walk by the
// structure rules the system's readers apply (platform::CheckFileStructure:
// lengths inside their parents, sequences closed, nesting bounded ...), carry the
// SOP class and instance UIDs the C-STORE request named, and hold, when its
// pixel data are there, as many as its attributes require. Judges the bytes the
// gate kept as it wrote them, else reads the file; takes the CTN lock briefly for
// dictionary lookups. Any thread.

#include "intake/storage/ReceivedFileWalk.h"

#include <cstdint>
#include <string>
#include <string_view>

struct DataSetVerdict {
    std::uint16_t status = 0;  // 0: keep it; else the C-STORE failure status to answer
    std::string reason;        // why it is refused (for the log)
};

// C-STORE failure statuses of the judgement.
inline constexpr std::uint16_t kDataSetDoesNotMatchClass = 0xA900;
inline constexpr std::uint16_t kCannotUnderstand = 0xC000;

DataSetVerdict JudgeReceivedDataSet(const ReceivedObject& file, std::string_view commandSopClass,
                                    std::string_view commandSopInstance);
