#pragma once
// One open study of the study tabs: the view control's study handle, a title, the
// study's StudyInfoRecord, its series UIDs and one StudyImageItem per image. Fields
// are set and read by StudyParamCode; texts bound for the information record are
// stored in GBK, cut to the field's width less one byte on a character boundary.
// A plain value, UI thread; a text GBK cannot hold is refused (false), not altered.

#include "common/study_info/StudyInfoRecord.h"
#include "tabs/StudyImageItem.h"

#include <QtCore/QString>

#include <cstdint>
#include <vector>

class StudyTabRecord {
public:
    std::int32_t handle = 0;
    QString title;
    StudyInfoRecord info;
    std::vector<QString> series;
    std::vector<StudyImageItem> items;

    // Text codes 0, 1000-1018, 1050, 1051, 1053, 1100 (appends an item first),
    // 1101, 1102 (appends a non-empty series UID). Item codes act on the last item
    // and are ignored without one, as are other codes. False only for a text the
    // information record cannot hold in GBK (the field is left as it was).
    bool SetString(std::int32_t code, const QString& text);
    // 1054, 1055, 1056, 1058 of the last item; other codes are ignored.
    void SetLong(std::int32_t code, std::int32_t value);
    // 1052, 1057 of the last item; other codes are ignored.
    void SetDouble(std::int32_t code, double value);

    // The information field of a code 1000-1018 as text; empty for other codes.
    QString InfoText(std::int32_t code) const;

    // The first item whose ID equals `id` (never an empty ID), or null.
    StudyImageItem* FindItem(const QString& id);
    const StudyImageItem* FindItem(const QString& id) const;

    // Field of an item by code: 1050, 1051, 1053, 1100, 1101 / 1054, 1055, 1056,
    // 1058 / 1052, 1057; empty or 0 for a code of another kind.
    static QString ItemString(const StudyImageItem& item, std::int32_t code);
    static std::int32_t ItemLong(const StudyImageItem& item, std::int32_t code);
    static double ItemDouble(const StudyImageItem& item, std::int32_t code);
};
