#pragma once
// Files whose names carry a running number (record, temporary and print files):
// each is created, linked or moved exclusively, so an existing file of the name
// is never overwritten; the number is bumped past names already taken. Any
// thread; failure is nullopt (cause logged).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

using NumberedName = std::function<std::string(long number)>;

// Creates an empty file folder/name(counter), bumping counter while the name is
// taken; counter ends one past the number used.
std::optional<std::filesystem::path> CreateNumberedFile(const std::filesystem::path& folder,
                                                        const NumberedName& name, long& counter);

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
