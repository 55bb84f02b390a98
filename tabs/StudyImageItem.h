#pragma once
// One image of an open study as the study tabs keep it: its SOP instance UID, the
// presentation state the view control last reported for it (measure scale,
// annotation string, state flags, window level and width, zoom), its series number
// and its image and thumbnail file names. A plain value; a new item has empty
// texts and zero numbers.

#include <QtCore/QString>

#include <cstdint>

struct StudyImageItem {
    QString id;          // 1050
    QString second;      // 1051, kept and returned unchanged
    double measure = 0;  // 1052
    QString overlay;     // 1053
    std::int32_t state = 0;   // 1054
    std::int32_t level = 0;   // 1055
    std::int32_t width = 0;   // 1056
    double zoom = 0;          // 1057
    std::int32_t series = 0;  // 1058
    QString imageFile;   // 1100
    QString iconFile;    // 1101
};
