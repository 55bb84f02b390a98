#pragma once
// What a cell shows in place of a picture that cannot be shown, in the user's
// words (UTF-8), with the compression named by a short name the user knows: a
// sentence for a cell, and the same in at most two short lines for a place as
// small as a thumbnail. The loader and the decoder put these texts in the image
// (SetPictureProblem) and log why; the cells, the thumbnail strip and the print
// page only draw them (ProblemOf). Pure functions but the two that take an
// image; any thread.

#include <string>

class CImageObject;

struct PictureProblem {
    std::string words;  // "本机无法显示 JPEG-LS 压缩图象"
    std::string brief;  // "JPEG-LS\n无法显示": one line or two
};

// "JPEG-LS", "JPEG 2000", "Deflate", "RLE", ...; "未压缩" for the uncompressed
// syntaxes; the UID itself for a syntax without a short name.
std::string TransferSyntaxName(const std::string& uid);

// The image's compression has no decoder here.
PictureProblem CompressionNotShown(const std::string& uid);
// A frame of the image did not decode.
PictureProblem FrameNotDecoded(const std::string& uid);
// The file holds no pixel data.
PictureProblem NoPixelData();
// The file does not read as an image (broken, or not a DICOM image).
PictureProblem FileNotRead();

// Why the image's picture is not shown: its texts, or FileNotRead for a failed
// load that left none; empty words when it can be shown. The caller holds the
// image's busy bit.
PictureProblem ProblemOf(const CImageObject& image);

// Writes both texts into the image (m_pictureProblem, m_pictureProblemBrief);
// the caller holds the image's busy bit, as the cells read them under it.
void SetPictureProblem(CImageObject& image, PictureProblem problem);
