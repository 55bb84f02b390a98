#pragma once
// The device groups of the logged-in user's exam device: each group's template
// library root (key, text) for the report-writing tab and its format folder word
// for the format tab. The device text is matched exactly, case included; a value
// outside the table has no group. Plain data.

#include <QtCore/QString>

#include <optional>

struct DeviceGroup {
    QString rootKey;     // "content\CT"
    QString rootText;    // "CT(计算机断层扫描)"
    QString folderWord;  // "CT"

    // "content\default\" + folder word.
    QString DefaultRootKey() const { return QStringLiteral("content\\default\\") + folderWord; }

    static inline const QString kDefaultRootText = QStringLiteral("标准报告模板库");
    static constexpr int kGroupRootImage = 8;
    static constexpr int kDefaultRootImage = 2;

    static std::optional<DeviceGroup> Find(const QString& loginDevice);
};
