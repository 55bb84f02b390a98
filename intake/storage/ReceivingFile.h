#pragma once
// The file a plain TCP gate receives an object into: "." + the target's name +
// ".gate-XXXXXX", beside the target, created exclusively and locked (flock) by
// its receiver for as long as the receiver writes it. The target's own name
// appears only when the whole file is placed under it. A receiver that died
// (its process killed) leaves an unlocked receiving file and no target, and the
// next plain TCP gate to start removes such leftovers. Any thread.

#include <filesystem>
#include <optional>
#include <string>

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

// Removes from `imageFolder` and its sub-folders (one level down) every receiving
// file no live receiver holds, and the empty files that earlier versions of the
// gate reserved under a target's name beside a hidden receiving file of theirs
// ("." + name + ".XXXXXX"). Returns how many files went.
int RemoveDeadReceiverFiles(const std::filesystem::path& imageFolder);
