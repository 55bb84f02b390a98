#include "common/study_info/StudyInfoRecord.h"

#include "platform/text/FixedField.h"

namespace {

constexpr StudyInfoRecord::FieldLayout kFields[] = {
    {0, 65},      // 1000 patient ID
    {65, 24},     // 1001 patient name
    {89, 4},      // 1002 sex
    {93, 20},     // 1003 birth date
    {113, 24},    // 1004 telephone
    {137, 200},   // 1005 address
    {337, 80},    // 1006 study instance UID
    {417, 65},    // 1007 study ID
    {482, 48},    // 1008 examination type
    {530, 48},    // 1009 body part
    {578, 48},    // 1010 examination method
    {626, 48},    // 1011 examination technique
    {674, 65},    // 1012 study date
    {739, 80},    // 1013 key image
    {819, 4096},  // 1014 study description
    {4915, 80},   // 1015 series instance UID
    {4995, 80},   // 1016 SOP class UID
    {5075, 4096}, // 1017 series description
    {9171, 80},   // 1018 SOP instance UID
};
static_assert(std::size(kFields) == StudyInfoRecord::kLastCode - StudyInfoRecord::kFirstCode + 1);
static_assert(StudyInfoRecord::kModalityLayout.offset + StudyInfoRecord::kModalityLayout.width <= StudyInfoRecord::kSize);

}  // namespace

std::optional<StudyInfoRecord::FieldLayout> StudyInfoRecord::Layout(int code)
{
    if (code < kFirstCode || code > kLastCode)
        return std::nullopt;
    return kFields[code - kFirstCode];
}

bool StudyInfoRecord::SetField(int code, std::string_view gbk)
{
    const auto layout = Layout(code);
    if (!layout)
        return false;
    platform::WriteFixedField(std::span<char>(m_bytes).subspan(layout->offset, layout->width), gbk);
    return true;
}

std::string StudyInfoRecord::Field(int code) const
{
    const auto layout = Layout(code);
    if (!layout)
        return {};
    return platform::ReadFixedField(std::span<const char>(m_bytes).subspan(layout->offset, layout->width));
}

void StudyInfoRecord::SetModality(std::string_view gbk)
{
    platform::WriteFixedField(std::span<char>(m_bytes).subspan(kModalityLayout.offset, kModalityLayout.width), gbk);
}

std::string StudyInfoRecord::Modality() const
{
    return platform::ReadFixedField(
        std::span<const char>(m_bytes).subspan(kModalityLayout.offset, kModalityLayout.width));
}
