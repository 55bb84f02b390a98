/*
 * Binds each record-set class to its source and columns for the platform record layer.
 * GetDefaultSQL names the source in brackets: one table for every class except CQueryPatient,
 * which lists patient and study together. GetDefaultType picks Table or Dynaset access.
 * DoFieldExchange pairs each column name with the member that holds it, using Text, Date or Long
 * to give its kind.
 */
#include "report_server/ReportRecordSets.h"

using platform::FieldExchange;
using platform::RecordSetType;

// ---- CPatientRecord

std::string CPatientRecord::GetDefaultSQL() const
{
    return "[patient_index]";
}

RecordSetType CPatientRecord::GetDefaultType() const
{
    return RecordSetType::Table;
}

void CPatientRecord::DoFieldExchange(FieldExchange& fx)
{
    // Eleven text columns of patient_index, with the patient ID first. Birth is exchanged as text
    // here, not as a date.
    fx.Text("PatientID", m_PatientID);
    fx.Text("name_phonetic", m_name_phonetic);
    fx.Text("Name", m_Name);
    fx.Text("Sex", m_Sex);
    fx.Text("Birth", m_Birth);
    fx.Text("birth_place", m_birth_place);
    fx.Text("identity", m_identity);
    fx.Text("charge_type", m_charge_type);
    fx.Text("Tel", m_Tel);
    fx.Text("zip_code", m_zip_code);
    fx.Text("Address", m_Address);
}

// ---- CExamMaster

std::string CExamMaster::GetDefaultSQL() const
{
    return "[master_index]";
}

RecordSetType CExamMaster::GetDefaultType() const
{
    return RecordSetType::Table;
}

void CExamMaster::DoFieldExchange(FieldExchange& fx)
{
    fx.Text("clin_symp", m_clin_symp);
    fx.Text("ct_id", m_ct_id);
    fx.Text("exam_class", m_exam_class);
    // Only the exam and request times are exchanged as dates. The rest of master_index, including
    // result_status and STUDYUID, is text.
    fx.Date("exam_date_time", m_exam_date_time);
    fx.Text("exam_item", m_exam_item);
    fx.Text("exam_no", m_exam_no);
    fx.Text("exam_sub_class", m_exam_sub_class);
    fx.Text("patient_source", m_patient_source);
    fx.Text("PatientID", m_PatientID);
    fx.Text("performed_by", m_performed_by);
    fx.Text("phys_sign", m_phys_sign);
    fx.Text("relevant_lab_test", m_relevant_lab_test);
    fx.Date("req_date_time", m_req_date_time);
    fx.Text("req_dept", m_req_dept);
    fx.Text("req_physician", m_req_physician);
    fx.Text("result_status", m_result_status);
    fx.Text("STUDYUID", m_STUDYUID);
}

// ---- CExamReport

std::string CExamReport::GetDefaultSQL() const
{
    return "[report_index]";
}

RecordSetType CExamReport::GetDefaultType() const
{
    return RecordSetType::Table;
}

void CExamReport::DoFieldExchange(FieldExchange& fx)
{
    fx.Text("clin_diag", m_clin_diag);
    fx.Text("description", m_description);
    fx.Text("exam_no", m_exam_no);
    fx.Text("exam_para", m_exam_para);
    fx.Text("impression", m_impression);
    fx.Text("is_abnormal", m_is_abnormal);
    fx.Text("memotext", m_memotext);
    fx.Text("PatientID", m_PatientID);
    fx.Text("recommendation", m_recommendation);
    fx.Text("relevant_diag", m_relevant_diag);
    // The report time is exchanged as text, unlike the date columns of master_index.
    fx.Text("report_date_time", m_report_date_time);
    fx.Text("report_physician", m_report_physician);
    fx.Text("result_status", m_result_status);
}

// ---- CDictRecord

std::string CDictRecord::GetDefaultSQL() const
{
    return "[dict_index]";
}

RecordSetType CDictRecord::GetDefaultType() const
{
    return RecordSetType::Table;
}

void CDictRecord::DoFieldExchange(FieldExchange& fx)
{
    // Two text columns, a key and its text. key_index is the index ServerState makes current on
    // this set.
    fx.Text("key_index", m_key_index);
    fx.Text("key_text", m_key_text);
}

// ---- CQuery1Record

std::string CQuery1Record::GetDefaultSQL() const
{
    // Reads the same master_index table as CExamMaster, but as a dynaset with only five of its
    // columns.
    return "[master_index]";
}

RecordSetType CQuery1Record::GetDefaultType() const
{
    return RecordSetType::Dynaset;
}

void CQuery1Record::DoFieldExchange(FieldExchange& fx)
{
    fx.Text("exam_no", m_exam_no);
    fx.Text("exam_class", m_exam_class);
    fx.Text("PatientID", m_PatientID);
    fx.Date("req_date_time", m_req_date_time);
    fx.Text("STUDYUID", m_STUDYUID);
}

// ---- CStudyRecord

std::string CStudyRecord::GetDefaultSQL() const
{
    return "[study]";
}

RecordSetType CStudyRecord::GetDefaultType() const
{
    return RecordSetType::Table;
}

void CStudyRecord::DoFieldExchange(FieldExchange& fx)
{
    fx.Text("StudyUID", m_StudyUID);
    fx.Text("PatientID", m_PatientID);
    fx.Text("StudyID", m_StudyID);
    fx.Text("ExamType", m_ExamType);
    fx.Text("BodyPart", m_BodyPart);
    fx.Text("ExamMothed", m_ExamMothed);
    fx.Text("ExamTech", m_ExamTech);
    // StudyDate and SaveDate are dates; every other study column is text.
    fx.Date("StudyDate", m_StudyDate);
    fx.Text("KeyImage", m_KeyImage);
    fx.Text("Modality", m_Modality);
    fx.Date("SaveDate", m_SaveDate);
    fx.Text("Description", m_Description);
}

// ---- CSeriesRecord

std::string CSeriesRecord::GetDefaultSQL() const
{
    return "[series]";
}

RecordSetType CSeriesRecord::GetDefaultType() const
{
    return RecordSetType::Table;
}

void CSeriesRecord::DoFieldExchange(FieldExchange& fx)
{
    fx.Text("SerInsUID", m_SerInsUID);
    fx.Text("StudyUID", m_StudyUID);
    fx.Text("Description", m_Description);
}

// ---- CImageRecord

std::string CImageRecord::GetDefaultSQL() const
{
    return "[image]";
}

RecordSetType CImageRecord::GetDefaultType() const
{
    return RecordSetType::Table;
}

void CImageRecord::DoFieldExchange(FieldExchange& fx)
{
    fx.Text("InstanceUID", m_InstanceUID);
    fx.Text("SerInsUID", m_SerInsUID);
    fx.Text("SOPCLASSUID", m_SOPCLASSUID);
    // ImageSize is exchanged as a long, the only non-text column of image.
    fx.Long("ImageSize", m_ImageSize);
}

// ---- CUpdate0001

std::string CUpdate0001::GetDefaultSQL() const
{
    // CUpdate0001 reads the update_0002 source as a dynaset with the single StudyUID column.
    return "[update_0002]";
}

RecordSetType CUpdate0001::GetDefaultType() const
{
    return RecordSetType::Dynaset;
}

void CUpdate0001::DoFieldExchange(FieldExchange& fx)
{
    fx.Text("StudyUID", m_StudyUID);
}

// ---- CStudyKeyRecord

std::string CStudyKeyRecord::GetDefaultSQL() const
{
    return "[studykey]";
}

RecordSetType CStudyKeyRecord::GetDefaultType() const
{
    return RecordSetType::Table;
}

void CStudyKeyRecord::DoFieldExchange(FieldExchange& fx)
{
    // ssid is a long, paired with the study UID as text.
    fx.Long("ssid", m_ssid);
    fx.Text("StudyUID", m_StudyUID);
}

// ---- CPatient

std::string CPatient::GetDefaultSQL() const
{
    return "[patient]";
}

RecordSetType CPatient::GetDefaultType() const
{
    return RecordSetType::Table;
}

void CPatient::DoFieldExchange(FieldExchange& fx)
{
    // Six text columns of the patient table, fewer than CPatientRecord exchanges from
    // patient_index.
    fx.Text("PatientID", m_PatientID);
    fx.Text("Name", m_Name);
    fx.Text("Sex", m_Sex);
    fx.Text("Birth", m_Birth);
    fx.Text("Tel", m_Tel);
    fx.Text("Address", m_Address);
}

// ---- CQueryPatient

std::string CQueryPatient::GetDefaultSQL() const
{
    // Names two tables together. The exchange below takes patient columns and study columns, and
    // StudyDate is its only date.
    return "[patient],[study]";
}

RecordSetType CQueryPatient::GetDefaultType() const
{
    return RecordSetType::Dynaset;
}

void CQueryPatient::DoFieldExchange(FieldExchange& fx)
{
    fx.Text("PatientID", m_PatientID);
    fx.Text("Name", m_Name);
    fx.Text("Sex", m_Sex);
    fx.Text("Birth", m_Birth);
    fx.Text("Tel", m_Tel);
    fx.Text("Address", m_Address);
    fx.Text("StudyUID", m_StudyUID);
    fx.Text("StudyID", m_StudyID);
    fx.Text("ExamType", m_ExamType);
    fx.Text("BodyPart", m_BodyPart);
    fx.Text("ExamMothed", m_ExamMothed);
    fx.Text("ExamTech", m_ExamTech);
    fx.Date("StudyDate", m_StudyDate);
    fx.Text("Modality", m_Modality);
    fx.Text("KeyImage", m_KeyImage);
    fx.Text("Description", m_Description);
}
