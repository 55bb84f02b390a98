/*
 * Reads an overlay script, where the [default] section sizes the item list and each [value] line
 * gives one item (a tag, further numbers, flags and a quoted label). It then fills item values
 * from DICOM elements and draws the labels. Load must come first, since FillOverlayValue fills
 * only items that already exist. The character set element must arrive before the text elements it
 * is to decode. Draw puts each item in the left or right half, stacking from the top or from the
 * bottom.
 */
#include "viewer/image/COverlayConfig.h"

#include "platform/dicom/DicomElement.h"
#include "platform/paths/RegularFile.h"
#include "platform/text/GbkCodec.h"
#include "platform/text/GbkText.h"

#include <QPainter>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// fgets returns at most this many bytes, so a longer line arrives in pieces, each handled as a
// line.
constexpr size_t kMaxLineLength = 2047;
constexpr size_t kMaxLabelBytes = 127;
constexpr size_t kMaxValueBytes = 255;

// A number of a value line: hexadecimal digits after "0x" when the text holds
// "0x", else a decimal number as atoi reads it.
int32_t ParseScriptNumber(const std::string& text) {
    // "0x" may stand anywhere: " 0x0028" gives 0x28; the digits stop at the first non-hex
    // character.
    const size_t hex = text.find("0x");
    if (hex != std::string::npos) {
        uint32_t value = 0;
        for (size_t i = hex + 2; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
            const char c = text[i];
            const uint32_t digit = std::isdigit(static_cast<unsigned char>(c)) ? uint32_t(c - '0')
                                                                             : uint32_t(std::tolower(c) - 'a' + 10);
            value = value * 16 + digit;
        }
        return int32_t(value);
    }
    // Text with no leading number gives 0.
    return int32_t(std::strtol(text.c_str(), nullptr, 10));
}

// Splits at commas into up to six numbers: in "0x0010,0x0010,0,0,0,1,\"Name %s\"" the sixth field
// takes "1". Fields that are not reached keep their earlier values.
void ParseValueLine(const std::string& line, OverlayItem& item) {
    int32_t* const fields[6] = {&item.group, &item.element, &item.third, &item.fourth, &item.fifth, &item.flags};
    std::string rest = line;
    bool exhausted = false;
    for (int32_t* field : fields) {
        if (exhausted) break;
        std::string number;
        const size_t comma = rest.find(',');
        // A missing or leading comma makes the whole rest the last number and ends the split.
        if (comma == std::string::npos || comma == 0) {
            number = rest;
            exhausted = true;
        } else {
            number = rest.substr(0, comma);
            rest = rest.substr(comma + 1);
        }
        *field = ParseScriptNumber(number);
    }
    item.label.clear();
    // The label is the text between the first two quotes, or up to the line end when the second
    // quote is missing; CutGbk limits it to kMaxLabelBytes.
    const size_t open = line.find('"');
    if (open == std::string::npos) return;
    size_t close = line.find('"', open + 1);
    if (close == std::string::npos) close = line.size();
    const std::string_view raw = platform::CutGbk(std::string_view(line).substr(open + 1, close - open - 1),
                                                  kMaxLabelBytes);
    // Scripts are written in the system's code page.
    item.label = platform::GbkToUtf8Replacing(raw);
}

// Keeps the first backslash-separated value, without its space or NUL padding: "GB18030 " gives
// "GB18030".
std::string TrimmedFirstValue(std::string_view text) {
    std::string value(text.substr(0, text.find('\\')));
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    return value;
}

}  // namespace

void COverlayConfig::Clear() {
    m_section = 0;
    m_itemIndex = 0;
    m_scriptPath.clear();
    m_items.clear();
    m_characterSet.clear();
}

// Everything is reset before the open, so a failed open leaves no items and returns false.
bool COverlayConfig::Load(const std::string& path) {
    m_items.clear();
    m_scriptPath.clear();
    m_itemIndex = 0;
    // Read-only: a script is never written, and a read-only install must load.
    // Only a regular file of a script's size is read (never a FIFO or a device).
    platform::FilePointer opened = platform::OpenRegularFile(path, kMaxScriptBytes);
    if (opened == nullptr) return false;
    FILE* file = opened.get();
    // Stays -1 until a header line, so lines before any header are ignored.
    m_section = -1;
    std::string line;
    char buffer[kMaxLineLength + 1];
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
        line.assign(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line == "[default]" || line == "[font]" || line == "[value]") {
            m_section = line == "[default]" ? 0 : line == "[font]" ? 1 : 2;
            // Each header restarts the index, so a second [value] section overwrites the items
            // from the first.
            m_itemIndex = 0;
            continue;
        }
        if (m_section == 0) {
            std::string lower = line;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            // Any line holding "item", in any case, sets the count: "Items=12" gives 12 empty
            // items, clamped to [0, kMaxItems]. A later such line discards the earlier items.
            if (lower.find("item") != std::string::npos) {
                const size_t eq = lower.find('=');
                const long count = eq == std::string::npos ? 0 : std::strtol(lower.c_str() + eq + 1, nullptr, 10);
                m_items.assign(size_t(std::clamp<long>(count, 0, kMaxItems)), OverlayItem{});
            }
        } else if (m_section == 2) {
            // Value lines beyond the count are ignored.
            if (m_itemIndex < int(m_items.size())) ParseValueLine(line, m_items[size_t(m_itemIndex++)]);
        }
    }
    m_scriptPath = path;
    return true;
}

// "%%" gives "%" and only the first "%s" takes the value; later ones and a trailing "%" stay as
// they are. "Age %s%%" with "42" gives "Age 42%".
std::string COverlayConfig::FormatLabel(const std::string& label, const std::string& value) {
    std::string text;
    bool replaced = false;
    for (size_t i = 0; i < label.size(); ++i) {
        if (label[i] == '%' && i + 1 < label.size()) {
            if (label[i + 1] == '%') {
                text += '%';
                ++i;
                continue;
            }
            if (label[i + 1] == 's' && !replaced) {
                text += value;
                replaced = true;
                ++i;
                continue;
            }
        }
        text += label[i];
    }
    return text;
}

int COverlayConfig::Draw(QPainter& painter, const Rect& rect, std::vector<QRect>* topTexts) const {
    if (m_items.empty()) return 0;
    const int mid = rect.left + (rect.right - rect.left) / 2;
    Rect left{rect.left, rect.top, mid, rect.bottom};
    Rect right{mid + 1, rect.top, rect.right, rect.bottom};
    for (const OverlayItem& item : m_items) {
        unsigned format = kTextSingleLine;
        if (item.flags & kBottom) format |= kTextBottom;
        if (item.flags & kRightColumn) format |= kTextRight;
        Rect& column = (item.flags & kRightColumn) ? right : left;
        const QString text = QString::fromStdString(FormatLabel(item.label, item.value));
        DrawTextOutlined(painter, text, column, format);
        if (topTexts != nullptr && !(item.flags & kBottom) && !text.isEmpty())
            topTexts->push_back(OutlinedTextBounds(painter, text, column, format));
        // Bottom items stack upward and top items downward, one line each, within their own
        // column.
        if (item.flags & kBottom) column.bottom -= OverlayLineHeight;
        else column.top += OverlayLineHeight;
    }
    return 1;
}

// The first two dashes become slashes; otherwise exactly eight characters split 4/2/2, as
// "YYYYMMDD" into "YYYY/MM/DD".
std::string FormatOverlayDate(std::string text) {
    const size_t first = text.find('-');
    if (first != std::string::npos) {
        text[first] = '/';
        const size_t second = text.find('-', first + 1);
        if (second != std::string::npos) text[second] = '/';
        return text;
    }
    if (text.size() == 8) return text.substr(0, 4) + "/" + text.substr(4, 2) + "/" + text.substr(6, 2);
    return text;
}

// Joins up to five backslash-separated numbers with "/": "512\\512" gives "512/512", "1.5\\0.5"
// gives " 1.5/ 0.5".
std::string FormatOverlayNumbers(const std::string& text) {
    if (text.empty()) return text;
    std::string out;
    size_t start = 0;
    for (int n = 0; n < 5 && start <= text.size(); ++n) {
        const size_t end = std::min(text.find('\\', start), text.size());
        const std::string part = text.substr(start, end - start);
        char* stop = nullptr;
        const double value = std::strtod(part.c_str(), &stop);
        if (stop == part.c_str()) break;  // no number here: the list ends
        char formatted[64];
        // The bound keeps int(value) in range; larger or fractional values take %4.1f.
        if (value == std::floor(value) && std::fabs(value) < 2147483648.0)
            std::snprintf(formatted, sizeof formatted, n == 0 ? "%d" : "/%d", int(value));
        else
            std::snprintf(formatted, sizeof formatted, n == 0 ? "%4.1f" : "/%4.1f", value);
        out += formatted;
        if (end >= text.size()) break;
        start = end + 1;
    }
    return out;
}

// Chosen by exact string; an empty or any other set decodes as GBK.
std::string DecodeDicomText(std::string_view bytes, const std::string& characterSet) {
    if (characterSet == "ISO_IR 100") return QString::fromLatin1(bytes.data(), qsizetype(bytes.size())).toStdString();
    if (characterSet == "ISO_IR 192") return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toStdString();
    if (characterSet == "GB18030") return platform::Gb18030ToUtf8Replacing(bytes);
    return platform::GbkToUtf8Replacing(bytes);
}

void FillOverlayValue(const platform::DicomElementView& element, COverlayConfig& config) {
    using platform::DicomVr;
    // Applies to the elements that follow it, not to earlier ones.
    if (element.tag == platform::DicomTag(0x0008, 0x0005)) config.m_characterSet = TrimmedFirstValue(element.Bytes());
    // Only the first item with this group and element is filled; a repeated tag leaves later items
    // empty.
    auto item = std::find_if(config.m_items.begin(), config.m_items.end(), [&](const OverlayItem& i) {
        return uint32_t(i.group) == platform::DicomTagGroup(element.tag) &&
               uint32_t(i.element) == platform::DicomTagElement(element.tag);
    });
    if (item == config.m_items.end()) return;
    const auto text = [&] {
        std::string_view raw = element.Bytes();
        raw = config.m_characterSet.empty() || config.m_characterSet == "ISO_IR 6" || config.m_characterSet == "GBK"
                  ? platform::CutGbk(raw, kMaxValueBytes)
                  : raw.substr(0, kMaxValueBytes);
        return DecodeDicomText(raw, config.m_characterSet);
    };
    char number[32];
    switch (element.vr) {
    case DicomVr::AE: case DicomVr::AS: case DicomVr::CS: case DicomVr::DT: case DicomVr::LO:
    case DicomVr::LT: case DicomVr::SH: case DicomVr::ST: case DicomVr::TM: case DicomVr::UI:
    case DicomVr::PN:
        item->value = text();
        break;
    case DicomVr::DA:
        item->value = FormatOverlayDate(text());
        break;
    case DicomVr::DS: case DicomVr::IS:
        // Formatted from the raw bytes, with no character set and no cut.
        item->value = FormatOverlayNumbers(std::string(element.Bytes()));
        break;
    case DicomVr::AT: case DicomVr::UL:
        // When U32 yields nothing the value is cleared, so no earlier text stays.
        if (auto v = element.U32()) {
            std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(*v));
            item->value = number;
        } else {
            item->value.clear();
        }
        break;
    case DicomVr::US:
        if (auto v = element.U16()) {
            std::snprintf(number, sizeof number, "%d", int(*v));
            item->value = number;
        } else {
            item->value.clear();
        }
        break;
    case DicomVr::DD: case DicomVr::FD: case DicomVr::FL:
        item->value = "Unimplemented";
        break;
    default:
        item->value.clear();
        break;
    }
}
