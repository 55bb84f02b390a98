#include "capture/tools/records/CaptureStudyRecord.h"

#include "platform/text/GbkCodec.h"
#include "platform/text/GbkText.h"

namespace grapnel {

const std::array<StudyFieldInfo, kStudyFieldCount>& StudyFieldTable()
{
    static const std::array<StudyFieldInfo, kStudyFieldCount> table{{
        {65, -1, -1},       // instance creator UID
        {24, -1, -1},       // creation date
        {24, -1, -1},       // creation time
        {24, -1, 26},       // study date
        {24, -1, -1},       // study time
        {128, -1, -1},      // referring physician
        {65, 2497, 1},      // patient ID
        {65, 2495, 3},      // patient name
        {24, 2489, 9},      // birth date
        {56, 2484, 14},     // birth place
        {24, 2494, 4},      // sex
        {48, 2490, 8},      // name phonetic
        {48, 2485, 13},     // telephone
        {128, 2483, 15},    // address
        {48, 2487, 11},     // identity
        {16, 2488, 10},     // zip code
        {48, 2486, 12},     // charge type
        {65, -1, -1},       // SOP class UID
        {65, -1, -1},       // study instance UID
        {65, 2496, 2},      // study ID
        {48, -1, -1},       // private text
        {48, 900, 900},     // body part
        {48, 901, 901},     // examination method
        {48, 902, 902},     // examination technique
        {48, 2493, 5},      // examination subclass
        {256, 2492, 6},     // examination item
        {128, 2498, 0},     // examination number
        {24, 2478, 20},     // request date and time
        {48, 2477, 21},     // requesting department
        {12, 2476, 22},     // requesting physician
        {256, 2475, 23},    // report field 25
        {48, 2474, 24},     // patient source
        {128, 2473, 25},    // report field 23
        {1024, 2482, 16},   // clinical symptoms
        {1024, 2481, 17},   // physical signs
        {1024, 2480, 18},   // laboratory tests
        {1024, 2479, 19},   // report field 29
        {4096, 903, 903},   // findings
    }};
    return table;
}

std::optional<StudyField> FieldForCommand(long command)
{
    const auto& table = StudyFieldTable();
    for (int i = 0; i < kStudyFieldCount; ++i)
        if (table[std::size_t(i)].command == command)
            return StudyField(i);
    return std::nullopt;
}

std::optional<StudyField> FieldForParamCode(long code)
{
    const auto& table = StudyFieldTable();
    for (int i = 0; i < kStudyFieldCount; ++i)
        if (table[std::size_t(i)].event == code)
            return StudyField(i);
    return std::nullopt;
}

QString CaptureStudyRecord::CutToWidth(const QString& text, int width)
{
    std::string gbk;
    if (!platform::QStringToGbk(text, gbk).ok())
        gbk = platform::Utf8ToGbkReplacing(text.toStdString());
    if (width <= 1)
        return QString();
    if (gbk.size() <= std::size_t(width - 1))
        return platform::GbkToQString(gbk).value_or(text);
    const std::string_view cut = platform::CutGbk(gbk, std::size_t(width - 1));
    return platform::GbkToQStringReplacing(cut);
}

const QString& CaptureStudyRecord::Set(StudyField field, const QString& text)
{
    QString& slot = m_fields[std::size_t(field)];
    slot = CutToWidth(text, StudyFieldTable()[std::size_t(field)].width);
    return slot;
}

void CaptureStudyRecord::Clear()
{
    for (QString& field : m_fields)
        field.clear();
}

}  // namespace grapnel
