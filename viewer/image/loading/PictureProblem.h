#pragma once
// What a cell shows in place of a picture that cannot be shown, in the user's
// words (UTF-8), with the compression named by a short name the user knows.
// The loader and the decoder put these texts in the image (m_pictureProblem)
// and log why; the cell only draws them. Pure functions; any thread.

#include <string>

// "JPEG-LS", "JPEG 2000", "Deflate", "RLE", ...; "未压缩" for the uncompressed
// syntaxes; the UID itself for a syntax without a short name.
std::string TransferSyntaxName(const std::string& uid);

// The image's compression has no decoder here.
std::string CompressionNotShownText(const std::string& uid);
// A frame of the image did not decode.
std::string FrameNotDecodedText(const std::string& uid);
// The file holds no pixel data.
std::string NoPixelDataText();
// The file does not read as an image (broken, or not a DICOM image).
std::string FileNotReadText();
