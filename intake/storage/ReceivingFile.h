#pragma once
// The file a gate receives an object into: "." + the target's name +
// ".gate-XXXXXX", beside the target, created exclusively and locked (flock) by
// its receiver for as long as the receiver writes it. The target's own name
// appears only when the whole file is placed under it. Both gates write this way
// (the plain TCP gate's receivers, the DICOM gate's C-STORE). A receiver that
// died (its process killed) leaves an unlocked receiving file and no target, and
// the next gate to start removes such leftovers. Any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct ReceivingFile {
    std::string path;
    int descriptor = -1;  // open for writing and locked; the caller owns it
};

// Creates and locks the receiving file of `target`; nullopt with errno set when
// it cannot.
std::optional<ReceivingFile> CreateReceivingFile(const std::string& target);

enum class PlaceResult {
    Placed,        // the file now has the target's name (its folder not synced yet)
    TargetExists,  // something took the name meanwhile; the file is left as it was
    Failed,        // logged
};

// Gives the received file the target's name, never replacing a file there.
PlaceResult PlaceReceivedFile(const std::string& received, const std::string& target);

// Removes the receiving files no live receiver holds: in `imageFolder` and its
// sub-folders (one level down), and in `temporaryFolder` (where DICOM gates
// opened with his_long store). With them go the files earlier versions of the
// gates left: hidden files of their own beside a target ("." + name + ".XXXXXX",
// written unlocked), in the image folders only; and the empty target files that
// were reserved for what died (a name earlier plain TCP gates reserved, or a
// temporary file the control reserved for a DICOM gate). Either folder may be
// empty (not searched). The mark of a receiving file removed (CarriedRecord.h:
// the same inode) goes with it; the other marks found are added to `marks` when
// given. Returns how many files went.
int RemoveDeadReceiverFiles(const std::filesystem::path& imageFolder, const std::filesystem::path& temporaryFolder,
                            std::vector<std::filesystem::path>* marks = nullptr);
