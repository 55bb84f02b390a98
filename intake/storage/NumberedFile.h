#pragma once
// Files whose names carry a running number (record, temporary and print files):
// each is created, linked or moved exclusively, so an existing file of the name
// is never overwritten; the number is bumped past names already taken. Any
// thread; failure is nullopt (cause logged).

#include "platform/core/UniqueFd.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

using NumberedName = std::function<std::string(long number)>;

// A name reserved by an empty file (ReserveNumberedFile), held locked by `lock`.
struct NumberedReservation {
    std::filesystem::path path;
    platform::UniqueFd lock;
};

// Creates an empty file folder/name(counter), bumping counter while the name is
// taken; counter ends one past the number used. The file is born locked (a
// writer's file, platform/paths/WriterFile.h, linked under its number while
// hidden and locked) and held so until `lock` goes: a start's
// clean-up takes only reservations no live process holds
// (RemoveDeadReceiverFiles).
std::optional<NumberedReservation> ReserveNumberedFile(const std::filesystem::path& folder,
                                                       const NumberedName& name, long& counter);

// The tag of the hidden name a reservation has before its number.
inline constexpr const char* kReservationTag = "reserved";

// Gives the existing file `file` the name folder/name(counter) in place of its
// own (renamed, on the same file system), bumping counter while the name is
// taken. Where the file system cannot rename without replacing, the file is
// linked and its own name removed: when that removal fails the file keeps both
// names and the result is nullopt (the counter has moved on).
std::optional<std::filesystem::path> MoveNumberedFile(const std::filesystem::path& folder,
                                                      const NumberedName& name, long& counter,
                                                      const std::filesystem::path& file);

// Gives the existing file `file` a second name folder/name(counter) (a hard
// link), bumping counter while the name is taken; the file keeps its own name.
std::optional<std::filesystem::path> LinkNumberedFile(const std::filesystem::path& folder,
                                                      const NumberedName& name, long& counter,
                                                      const std::filesystem::path& file);
