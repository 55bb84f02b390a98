/*
 * Maps a login device name to its group by scanning a fixed table. Each row lists the device names
 * that share one template root and one folder word.
 */
#include "workstation/panels/DeviceGroup.h"

#include <initializer_list>

namespace {

struct Row {
    std::initializer_list<const char*> devices;
    const char* key;
    const char* text;
    const char* word;
};

const Row kRows[] = {
    {{"CT"}, "content\\CT", "CT(计算机断层扫描)", "CT"},
    {{"MR"}, "content\\MR", "MRI(核磁共振)", "MR"},
    {{"US", "USMF", "US1993"}, "content\\US", "超声/多普勒", "US"},
    {{"DSA", "CR", "DR"}, "content\\XRA", "普通放射/介入放射/胃肠造影", "XRA"},
    {{"ECT"}, "content\\ECT", "核医学", "ECT"},
    {{"NKJ", "EC"}, "content\\NKJ", "内窥镜", "NKJ"},
    {{"CAMEAR", "SC"}, "content\\CAMEAR", "其他采集影象", "CAMEAR"},
};

}  // namespace

// Rows, and the names within each row, are tried in table order, and the first exact match wins.
// For example, "DR" falls in the fourth row and yields content\XRA and XRA.
std::optional<DeviceGroup> DeviceGroup::Find(const QString& loginDevice)
{
    for (const Row& row : kRows)
        for (const char* device : row.devices)
            if (loginDevice == QString::fromUtf8(device))
                return DeviceGroup{QString::fromUtf8(row.key), QString::fromUtf8(row.text),
                                   QString::fromUtf8(row.word)};
    return std::nullopt;
}
