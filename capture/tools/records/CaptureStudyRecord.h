#pragma once
// The patient and examination data of the study being captured: 38 fixed-width
// text fields, each cut to its width - 1 GBK bytes when set (never inside a
// double-byte character). Tables map PassCommand codes and EvenParam codes onto
// the fields. A plain value; the host's UI thread uses it.

#include <QtCore/QString>

#include <array>
#include <optional>

namespace grapnel {

enum class StudyField : int {
    InstanceCreatorUid, CreationDate, CreationTime, StudyDate, StudyTime, ReferringPhysician,
    PatientId, PatientName, BirthDate, BirthPlace, Sex, NamePhonetic, Telephone, Address,
    Identity, ZipCode, ChargeType, SopClassUid, StudyInstanceUid, StudyId, PrivateText,
    BodyPart, ExamMethod, ExamTechnique, ExamSubclass, ExamItem, ExamNumber, RequestDateTime,
    RequestingDepartment, RequestingPhysician, ReportField25, PatientSource, ReportField23,
    ClinicalSymptoms, PhysicalSigns, LaboratoryTests, ReportField29, Findings,
};
inline constexpr int kStudyFieldCount = 38;

struct StudyFieldInfo {
    int width;    // bytes including the terminator
    long command; // CaptureCommand that writes it, -1 none
    long event;   // CaptureParamCode that reports it in EvenParam, -1 none
};

// The field table in record order.
const std::array<StudyFieldInfo, kStudyFieldCount>& StudyFieldTable();
// The field a PassCommand code writes; none for other codes (2491 included).
std::optional<StudyField> FieldForCommand(long command);
// The field an EvenParam code 0-6, 8-26 or 900-903 reports.
std::optional<StudyField> FieldForParamCode(long code);

class CaptureStudyRecord {
public:
    const QString& Get(StudyField field) const { return m_fields[std::size_t(field)]; }
    // Stores text cut to the field's width - 1 GBK bytes (text GBK cannot hold is
    // stored with replacement characters). Returns the text stored.
    const QString& Set(StudyField field, const QString& text);
    void Clear();

    static QString CutToWidth(const QString& text, int width);

private:
    std::array<QString, kStudyFieldCount> m_fields;
};

}  // namespace grapnel
