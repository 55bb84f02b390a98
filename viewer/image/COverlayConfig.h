#pragma once
// The corner texts of one image: the items read from its overlay script (a small
// per-modality text file) and each item's value taken from the image's DICOM
// data set, and their drawing in the four corners of a cell. Loaded on the
// user-interface thread, filled by the loader, drawn by cells and print code,
// one thread at a time (ImageLock). A script that cannot be read leaves no items.

#include "viewer/image/DrawUtil.h"

#include <cstdint>
#include <string>
#include <vector>

class QPainter;
namespace platform { struct DicomElementView; }

struct OverlayItem {
    int32_t fourth = 0;
    int32_t fifth = 0;
    int32_t flags = 0;  // 0x4000 right column, right-aligned; 0x8000 bottom-anchored
    int32_t group = 0;
    int32_t element = 0;
    int32_t third = 0;
    std::string label;  // UTF-8; its first "%s" receives the value, "%%" is "%"
    std::string value;  // UTF-8 text of the element's value
};

class COverlayConfig {
public:
    static constexpr int kRightColumn = 0x4000;
    static constexpr int kBottom = 0x8000;
    // Items a script may declare; larger counts are cut to this.
    static constexpr int kMaxItems = 256;

    COverlayConfig() = default;
    explicit COverlayConfig(const std::string& scriptPath) { Load(scriptPath); }

    void Clear();
    // Scripts larger than this are not read (a script is a few kilobytes).
    static constexpr std::uint64_t kMaxScriptBytes = 1 << 20;
    // Reads a script (opened read-only). True when the file was read; a missing
    // file, one that is not a regular file and one too large are not.
    bool Load(const std::string& path);
    // 0 without items, else 1. With topTexts, the boxes of the texts anchored
    // at the top are added to it (the cell keeps its frame caption clear of them).
    int Draw(QPainter& painter, const Rect& rect, std::vector<QRect>* topTexts = nullptr) const;

    // The text an item shows: its label with the value in place of the first
    // "%s" and "%%" as "%"; any other "%" stays as written.
    static std::string FormatLabel(const std::string& label, const std::string& value);

    int m_section = 0;
    int m_itemIndex = 0;
    std::string m_scriptPath;
    std::vector<OverlayItem> m_items;
    // Character set of the data set being scanned, from (0008,0005); empty: GBK.
    std::string m_characterSet;
};

// Fills the item whose tag is the element's (the first such item) with the
// element's value text; called for every element of a data set in order, while
// the CTN lock is held. The data set's (0008,0005) sets how texts are decoded.
void FillOverlayValue(const platform::DicomElementView& element, COverlayConfig& config);

// Value texts by representation, exposed for the loader and tests.
std::string FormatOverlayDate(std::string text);
std::string FormatOverlayNumbers(const std::string& text);
// Decodes a text value of the given character set (empty, "ISO_IR 6" and
// unknown sets: GBK) to UTF-8; undecodable bytes become U+FFFD.
std::string DecodeDicomText(std::string_view bytes, const std::string& characterSet);
