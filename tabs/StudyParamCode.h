#pragma once
// The field codes of a study tab record: the `command` argument of the study tabs'
// SetParam*/GetParam* members and of their EvenInfo event. 0 is the study's title,
// 1000-1018 the fields of its StudyInfoRecord, 1050-1058 and 1100-1101 the fields
// of its last (or named) image item, 1102 adds a series UID. Plain constants.

#include <cstdint>

namespace StudyParamCode {
inline constexpr std::int32_t Title = 0;
inline constexpr std::int32_t InfoFirst = 1000;  // StudyInfoRecord field n - 1000
inline constexpr std::int32_t InfoLast = 1018;
inline constexpr std::int32_t ItemId = 1050;
inline constexpr std::int32_t ItemSecond = 1051;
inline constexpr std::int32_t ItemMeasure = 1052;
inline constexpr std::int32_t ItemOverlay = 1053;
inline constexpr std::int32_t ItemState = 1054;
inline constexpr std::int32_t ItemLevel = 1055;
inline constexpr std::int32_t ItemWidth = 1056;
inline constexpr std::int32_t ItemZoom = 1057;
inline constexpr std::int32_t ItemSeries = 1058;
inline constexpr std::int32_t ItemImageFile = 1100;  // appends a new item first
inline constexpr std::int32_t ItemIconFile = 1101;
inline constexpr std::int32_t SeriesUid = 1102;      // appends a series UID

constexpr bool IsInfo(std::int32_t code) { return code >= InfoFirst && code <= InfoLast; }
}  // namespace StudyParamCode
