#pragma once
// The file a gate receives an object into, beside its target: a writer's file
// (platform/paths/WriterFile.h), born locked in the target's folder and named
// "." + the target's name + ".gate-XXXXXX" only under that lock, which its
// receiver holds until the file has the target's name or is gone. So no other
// process ever finds a live receiver's file unlocked. Both gates write this way
// (the plain TCP gate's receivers, the DICOM gate's C-STORE). What a receiver
// that died left is taken at the next gate's start (RemoveDeadReceiverFiles),
// as platform/paths/AbandonedFiles.h judges it. Any thread.

#include "platform/core/Status.h"
#include "platform/paths/WriterFile.h"

#include <filesystem>
#include <string>
#include <vector>

// Makes `file` the receiving file of `target`: open, locked, with its hidden
// name (file.HiddenPath()). A failed Status naming the step otherwise.
platform::Status CreateReceivingFile(const std::string& target, platform::WriterFile& file);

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
// temporary file the control reserved for a DICOM gate, NumberedFile.h, that no
// live receiver holds locked). Either folder may be
// empty (not searched). The mark of a receiving file removed (CarriedRecord.h:
// the same inode) goes with it. The folders searched are added to `folders`
// when given (where the other marks are). Returns how many files went.
int RemoveDeadReceiverFiles(const std::filesystem::path& imageFolder, const std::filesystem::path& temporaryFolder,
                            std::vector<std::filesystem::path>* folders = nullptr);
