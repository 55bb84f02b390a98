/*
 * Stores and reads a study tab's fields by StudyParamCode. The title is kept as given, information
 * fields go through GBK, and item codes act on the last image item. A code 1100 opens each new
 * item, so an image's other item codes must follow its 1100. Readers take an item found by ID and
 * return empty or 0 for codes of another kind.
 */
#include "tabs/StudyTabRecord.h"

#include "tabs/StudyParamCode.h"
#include "platform/text/GbkCodec.h"

#include <optional>
#include <string>

bool StudyTabRecord::SetString(std::int32_t code, const QString& text)
{
    namespace C = StudyParamCode;
    if (code == C::Title) {
        title = text;
        return true;
    }
    if (C::IsInfo(code)) {
        // A failed conversion returns before SetField, so the stored field keeps its old value.
        std::optional<std::string> gbk = platform::QStringToGbk(text);
        if (!gbk)
            return false;
        info.SetField(code, *gbk);
        return true;
    }
    if (code == C::SeriesUid) {
        // An empty UID is dropped, yet the call still reports success.
        if (!text.isEmpty())
            series.push_back(text);
        return true;
    }
    // Only 1100 creates an item; for example 1050 sent before any 1100 is ignored by the early
    // return below.
    if (code == C::ItemImageFile)
        items.emplace_back();
    if (items.empty())
        return true;
    StudyImageItem& item = items.back();
    switch (code) {
    case C::ItemId: item.id = text; break;
    case C::ItemSecond: item.second = text; break;
    case C::ItemOverlay: item.overlay = text; break;
    case C::ItemImageFile: item.imageFile = text; break;
    case C::ItemIconFile: item.iconFile = text; break;
    // Codes that are neither text item codes nor handled above land here and change nothing, with
    // success reported.
    default: break;
    }
    return true;
}

void StudyTabRecord::SetLong(std::int32_t code, std::int32_t value)
{
    namespace C = StudyParamCode;
    // As in SetString, item codes sent before any 1100 find no item and are ignored silently.
    if (items.empty())
        return;
    StudyImageItem& item = items.back();
    switch (code) {
    case C::ItemState: item.state = value; break;
    case C::ItemLevel: item.level = value; break;
    case C::ItemWidth: item.width = value; break;
    case C::ItemSeries: item.series = value; break;
    default: break;
    }
}

void StudyTabRecord::SetDouble(std::int32_t code, double value)
{
    namespace C = StudyParamCode;
    if (items.empty())
        return;
    StudyImageItem& item = items.back();
    if (code == C::ItemMeasure)
        item.measure = value;
    else if (code == C::ItemZoom)
        item.zoom = value;
}

QString StudyTabRecord::InfoText(std::int32_t code) const
{
    // The range check keeps codes outside 1000-1018 from reaching info.Field.
    if (!StudyParamCode::IsInfo(code))
        return {};
    // Bytes that are no GBK character come back as escape characters, so the text
    // goes out again byte for byte.
    return platform::GbkToQString(info.Field(code)).value_or(QString());
}

StudyImageItem* StudyTabRecord::FindItem(const QString& id)
{
    // New items have an empty ID, so an empty search never matches them.
    if (id.isEmpty())
        return nullptr;
    // With duplicate IDs the earliest item wins.
    for (StudyImageItem& item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}

const StudyImageItem* StudyTabRecord::FindItem(const QString& id) const
{
    // The non-const search modifies nothing, so the const overload can reuse it.
    return const_cast<StudyTabRecord*>(this)->FindItem(id);
}

QString StudyTabRecord::ItemString(const StudyImageItem& item, std::int32_t code)
{
    namespace C = StudyParamCode;
    switch (code) {
    case C::ItemId: return item.id;
    case C::ItemSecond: return item.second;
    case C::ItemOverlay: return item.overlay;
    case C::ItemImageFile: return item.imageFile;
    case C::ItemIconFile: return item.iconFile;
    default: return {};
    }
}

std::int32_t StudyTabRecord::ItemLong(const StudyImageItem& item, std::int32_t code)
{
    namespace C = StudyParamCode;
    switch (code) {
    case C::ItemState: return item.state;
    case C::ItemLevel: return item.level;
    case C::ItemWidth: return item.width;
    case C::ItemSeries: return item.series;
    default: return 0;
    }
}

double StudyTabRecord::ItemDouble(const StudyImageItem& item, std::int32_t code)
{
    namespace C = StudyParamCode;
    if (code == C::ItemMeasure)
        return item.measure;
    if (code == C::ItemZoom)
        return item.zoom;
    return 0.0;
}
