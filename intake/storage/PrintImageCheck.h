#pragma once
// Whether the preformatted image an image box N-SET carries can be drawn: its
// first item needs rows, columns, bits allocated and pixel data, and the pixel
// data must hold at least rows × columns × samples per pixel × bits allocated
// bits (samples per pixel 1 when absent). A print file is only made of an image
// that passes, so the host never gets a page it cannot render. Pure; any thread.

#include "platform/dicom_net/NormalizedDataSet.h"

#include <cstdint>
#include <optional>
#include <string>

struct ImageFault {
    std::uint16_t status;  // 0x0120 an attribute missing, 0x0106 a value the image cannot have
    std::string reason;
};

// Nothing when the request's preformatted grayscale (or color) image can be drawn.
std::optional<ImageFault> UndrawableImage(const platform::NormalizedDataSet& request);
