#pragma once
// Files whose names carry a running number (record, temporary and print files):
// each is created exclusively, so an existing file of the name is never
// overwritten; the number is bumped past names already taken. Record contents are
// written to a hidden side file first and linked in whole, so a reader never sees
// half a record. Any thread; failure is nullopt (cause logged).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

using NumberedName = std::function<std::string(long number)>;

// Creates an empty file folder/name(counter), bumping counter while the name is
// taken; counter ends one past the number used.
std::optional<std::filesystem::path> CreateNumberedFile(const std::filesystem::path& folder,
                                                        const NumberedName& name, long& counter);

// As above, with `bytes` as the complete contents from the moment the name exists.
std::optional<std::filesystem::path> WriteNumberedFile(const std::filesystem::path& folder,
                                                       const NumberedName& name, long& counter,
                                                       std::string_view bytes);

// Gives the existing file `file` a second name folder/name(counter) (a hard
// link), bumping counter while the name is taken; the file keeps its own name.
std::optional<std::filesystem::path> LinkNumberedFile(const std::filesystem::path& folder,
                                                      const NumberedName& name, long& counter,
                                                      const std::filesystem::path& file);
