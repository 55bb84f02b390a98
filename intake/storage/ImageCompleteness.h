#pragma once
// Whether a received object carries all of its image. The plain TCP gate has no
// length on the wire, so a sender that stops exactly between two elements leaves
// a data set that ends as cleanly as a whole one; for images the pixel data tell
// them apart. An object is an image when its class is an image storage class
// (every one the standard defines, and the system's own image classes) or its
// data set holds rows, columns or pixel data. An image is whole only when its
// pixel data are present and, when native, at least as long as rows × columns ×
// samples × frames × bits allocated require; encapsulated pixel data need, besides
// the offset table, at least one fragment per frame. Objects of other classes
// (reports, plans) cannot be judged and count as whole. Deflated data sets are
// inflated to be judged (ReceivedFileWalk.h). Reads element headers and the few
// values it needs, from the bytes when they were kept. Pure; any thread.

#include "intake/storage/ReceivedFileWalk.h"

#include <optional>
#include <string>
#include <string_view>

enum class ImageVerdict {
    NotAnImage,      // nothing to measure
    Whole,           // all the pixel data its attributes require
    NoPixelData,     // an image without pixel data
    ShortPixelData,  // fewer bytes (or fragments) than its attributes require
    Unreadable,      // the file cannot be read or walked to its end
};

// What a received file says about itself at its top level.
struct ReceivedObjectFacts {
    ImageVerdict image = ImageVerdict::Unreadable;
    std::optional<std::string> sopClass;     // SOP Class UID, padding removed
    std::optional<std::string> sopInstance;  // SOP Instance UID, padding removed
};

// `headerSopClass` is the class the sender named; the data set's own SOP Class
// UID wins when the data set holds one.
ReceivedObjectFacts ReadReceivedObjectFacts(const ReceivedObject& file, std::string_view headerSopClass);

// True for an object that is no image or a whole image; false also when the file
// cannot be read or walked.
bool ImageIsWhole(const ReceivedObject& file, std::string_view headerSopClass);

// True for the image storage classes.
bool IsImageStorageClass(std::string_view sopClass);
