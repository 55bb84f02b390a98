#pragma once
// Whether a received object carries all of its image. The plain TCP gate has no
// length on the wire, so a sender that stops exactly between two elements leaves
// a data set that ends as cleanly as a whole one; for images the pixel data tell
// them apart. An image (an object of one of the system's image classes, or one
// whose data set holds rows, columns or pixel data) is whole only when its pixel
// data are present and, when native, at least as long as rows × columns ×
// samples × frames × bits allocated require; encapsulated pixel data need one
// fragment besides the offset table. Objects of other classes (reports, plans)
// cannot be judged and count as whole. Reads element headers and the few values
// it needs. Pure; any thread.

#include <filesystem>
#include <string_view>

// `headerSopClass` is the class the sender named; the data set's own SOP Class
// UID wins when the data set holds one. False also when the file cannot be read
// or walked.
bool ImageIsWhole(const std::filesystem::path& file, std::string_view headerSopClass);
