/*
 * Gives each record set class a static table that pairs a column name with a pointer to the member
 * it is exchanged with. Each constructor hands the database, a bracket-quoted source, a default
 * record set type and that table to BoundRecordSet. There is one static table per class. Most sets
 * read one table as Table; three are Dynasets: CQuery1Record, CUpdate0001 and CQueryPatient, whose
 * source names two tables. Each row needs a member whose type the class's Column accepts.
 */
#include "report_server/database/ReportRecordSets.h"

using platform::RecordSetType;

// Each set is its source, its default type and the columns it exchanges, in
// order, with the member each is bound to.

// ---- CPatientRecord

static const CPatientRecord::Column kPatientRecordColumns[] = {
    {"PatientID", &CPatientRecord::m_PatientID},
    {"name_phonetic", &CPatientRecord::m_name_phonetic},
    {"Name", &CPatientRecord::m_Name},
    {"Sex", &CPatientRecord::m_Sex},
    {"Birth", &CPatientRecord::m_Birth},
    {"birth_place", &CPatientRecord::m_birth_place},
    {"identity", &CPatientRecord::m_identity},
    {"charge_type", &CPatientRecord::m_charge_type},
    {"Tel", &CPatientRecord::m_Tel},
    {"zip_code", &CPatientRecord::m_zip_code},
    {"Address", &CPatientRecord::m_Address},
};

// Reads [patient_index] as a Table set; its eleven columns are exchanged in the order of
// kPatientRecordColumns.
CPatientRecord::CPatientRecord(platform::Database& db)
    : BoundRecordSet(db, "[patient_index]", RecordSetType::Table, kPatientRecordColumns)
{
}

// ---- CExamMaster

static const CExamMaster::Column kExamMasterColumns[] = {
    {"clin_symp", &CExamMaster::m_clin_symp},
    {"ct_id", &CExamMaster::m_ct_id},
    {"exam_class", &CExamMaster::m_exam_class},
    {"exam_date_time", &CExamMaster::m_exam_date_time},
    {"exam_item", &CExamMaster::m_exam_item},
    {"exam_no", &CExamMaster::m_exam_no},
    {"exam_sub_class", &CExamMaster::m_exam_sub_class},
    {"patient_source", &CExamMaster::m_patient_source},
    {"PatientID", &CExamMaster::m_PatientID},
    {"performed_by", &CExamMaster::m_performed_by},
    {"phys_sign", &CExamMaster::m_phys_sign},
    {"relevant_lab_test", &CExamMaster::m_relevant_lab_test},
    {"req_date_time", &CExamMaster::m_req_date_time},
    {"req_dept", &CExamMaster::m_req_dept},
    {"req_physician", &CExamMaster::m_req_physician},
    {"result_status", &CExamMaster::m_result_status},
    {"STUDYUID", &CExamMaster::m_STUDYUID},
};

// Reads [master_index] as a Table set with seventeen columns, listed in alphabetical order with
// case ignored, so PatientID sorts after patient_source.
CExamMaster::CExamMaster(platform::Database& db)
    : BoundRecordSet(db, "[master_index]", RecordSetType::Table, kExamMasterColumns)
{
}

// ---- CExamReport

static const CExamReport::Column kExamReportColumns[] = {
    {"clin_diag", &CExamReport::m_clin_diag},
    {"description", &CExamReport::m_description},
    {"exam_no", &CExamReport::m_exam_no},
    {"exam_para", &CExamReport::m_exam_para},
    {"impression", &CExamReport::m_impression},
    {"is_abnormal", &CExamReport::m_is_abnormal},
    {"memotext", &CExamReport::m_memotext},
    {"PatientID", &CExamReport::m_PatientID},
    {"recommendation", &CExamReport::m_recommendation},
    {"relevant_diag", &CExamReport::m_relevant_diag},
    {"report_date_time", &CExamReport::m_report_date_time},
    {"report_physician", &CExamReport::m_report_physician},
    {"result_status", &CExamReport::m_result_status},
};

// Reads [report_index] with thirteen columns, again in case-blind alphabetical order; exam_no,
// PatientID and result_status have the same names as in CExamMaster.
CExamReport::CExamReport(platform::Database& db)
    : BoundRecordSet(db, "[report_index]", RecordSetType::Table, kExamReportColumns)
{
}

// ---- CDictRecord

static const CDictRecord::Column kDictRecordColumns[] = {
    {"key_index", &CDictRecord::m_key_index},
    {"key_text", &CDictRecord::m_key_text},
};

// Reads [dict_index] as a Table set that exchanges only its two key columns.
CDictRecord::CDictRecord(platform::Database& db)
    : BoundRecordSet(db, "[dict_index]", RecordSetType::Table, kDictRecordColumns)
{
}

// ---- CQuery1Record

static const CQuery1Record::Column kQuery1RecordColumns[] = {
    {"exam_no", &CQuery1Record::m_exam_no},
    {"exam_class", &CQuery1Record::m_exam_class},
    {"PatientID", &CQuery1Record::m_PatientID},
    {"req_date_time", &CQuery1Record::m_req_date_time},
    {"STUDYUID", &CQuery1Record::m_STUDYUID},
};

// Reads the same [master_index] as CExamMaster, but as a Dynaset with five of its columns, in an
// order that differs from the alphabetical one there.
CQuery1Record::CQuery1Record(platform::Database& db)
    : BoundRecordSet(db, "[master_index]", RecordSetType::Dynaset, kQuery1RecordColumns)
{
}

// ---- CStudyRecord

static const CStudyRecord::Column kStudyRecordColumns[] = {
    {"StudyUID", &CStudyRecord::m_StudyUID},
    {"PatientID", &CStudyRecord::m_PatientID},
    {"StudyID", &CStudyRecord::m_StudyID},
    {"ExamType", &CStudyRecord::m_ExamType},
    {"BodyPart", &CStudyRecord::m_BodyPart},
    {"ExamMothed", &CStudyRecord::m_ExamMothed},
    {"ExamTech", &CStudyRecord::m_ExamTech},
    {"StudyDate", &CStudyRecord::m_StudyDate},
    {"KeyImage", &CStudyRecord::m_KeyImage},
    {"Modality", &CStudyRecord::m_Modality},
    {"SaveDate", &CStudyRecord::m_SaveDate},
    {"Description", &CStudyRecord::m_Description},
};

// Reads [study] as a Table set with twelve columns; the column written StudyUID here is written
// STUDYUID in CExamMaster and CQuery1Record.
CStudyRecord::CStudyRecord(platform::Database& db)
    : BoundRecordSet(db, "[study]", RecordSetType::Table, kStudyRecordColumns)
{
}

// ---- CSeriesRecord

static const CSeriesRecord::Column kSeriesRecordColumns[] = {
    {"SerInsUID", &CSeriesRecord::m_SerInsUID},
    {"StudyUID", &CSeriesRecord::m_StudyUID},
    {"Description", &CSeriesRecord::m_Description},
};

// Reads [series] as a Table set; StudyUID is the column name it shares with CStudyRecord.
CSeriesRecord::CSeriesRecord(platform::Database& db)
    : BoundRecordSet(db, "[series]", RecordSetType::Table, kSeriesRecordColumns)
{
}

// ---- CImageRecord

static const CImageRecord::Column kImageRecordColumns[] = {
    {"InstanceUID", &CImageRecord::m_InstanceUID},
    {"SerInsUID", &CImageRecord::m_SerInsUID},
    {"SOPCLASSUID", &CImageRecord::m_SOPCLASSUID},
    {"ImageSize", &CImageRecord::m_ImageSize},
};

// Reads [image] as a Table set; SerInsUID is the column name it shares with CSeriesRecord.
CImageRecord::CImageRecord(platform::Database& db)
    : BoundRecordSet(db, "[image]", RecordSetType::Table, kImageRecordColumns)
{
}

// ---- CUpdate0001

static const CUpdate0001::Column kUpdate0001Columns[] = {
    {"StudyUID", &CUpdate0001::m_StudyUID},
};

// Reads [update_0002] as a Dynaset that exchanges the single column StudyUID.
CUpdate0001::CUpdate0001(platform::Database& db)
    : BoundRecordSet(db, "[update_0002]", RecordSetType::Dynaset, kUpdate0001Columns)
{
}

// ---- CStudyKeyRecord

static const CStudyKeyRecord::Column kStudyKeyRecordColumns[] = {
    {"ssid", &CStudyKeyRecord::m_ssid},
    {"StudyUID", &CStudyKeyRecord::m_StudyUID},
};

// Reads [studykey] as a Table set of ssid and StudyUID.
CStudyKeyRecord::CStudyKeyRecord(platform::Database& db)
    : BoundRecordSet(db, "[studykey]", RecordSetType::Table, kStudyKeyRecordColumns)
{
}

// ---- CPatient

static const CPatient::Column kPatientColumns[] = {
    {"PatientID", &CPatient::m_PatientID},
    {"Name", &CPatient::m_Name},
    {"Sex", &CPatient::m_Sex},
    {"Birth", &CPatient::m_Birth},
    {"Tel", &CPatient::m_Tel},
    {"Address", &CPatient::m_Address},
};

// Reads [patient] as a Table set; its six columns have the same names as six of CPatientRecord's,
// which reads [patient_index] instead.
CPatient::CPatient(platform::Database& db)
    : BoundRecordSet(db, "[patient]", RecordSetType::Table, kPatientColumns)
{
}

// ---- CQueryPatient

static const CQueryPatient::Column kQueryPatientColumns[] = {
    {"PatientID", &CQueryPatient::m_PatientID},
    {"Name", &CQueryPatient::m_Name},
    {"Sex", &CQueryPatient::m_Sex},
    {"Birth", &CQueryPatient::m_Birth},
    {"Tel", &CQueryPatient::m_Tel},
    {"Address", &CQueryPatient::m_Address},
    {"StudyUID", &CQueryPatient::m_StudyUID},
    {"StudyID", &CQueryPatient::m_StudyID},
    {"ExamType", &CQueryPatient::m_ExamType},
    {"BodyPart", &CQueryPatient::m_BodyPart},
    {"ExamMothed", &CQueryPatient::m_ExamMothed},
    {"ExamTech", &CQueryPatient::m_ExamTech},
    {"StudyDate", &CQueryPatient::m_StudyDate},
    {"Modality", &CQueryPatient::m_Modality},
    {"KeyImage", &CQueryPatient::m_KeyImage},
    {"Description", &CQueryPatient::m_Description},
};

// The source names two tables, [patient] and [study], and the set is a Dynaset. Its first six
// columns have the names of CPatient's; the rest are CStudyRecord's without PatientID and
// SaveDate, with Modality placed before KeyImage.
CQueryPatient::CQueryPatient(platform::Database& db)
    : BoundRecordSet(db, "[patient],[study]", RecordSetType::Dynaset, kQueryPatientColumns)
{
}
