#pragma once
// The record sets of the report database, one class per source, each exchanging
// its columns in the order below through members named after them. Bound to the
// shared database object; used on the report server's one thread. Operations
// report failures as platform::Status (see platform/records/RecordSet.h).

#include "platform/records/BoundRecordSet.h"

#include <cstdint>
#include <optional>
#include <string>

// The registered patients; source [patient_index], table by default.
class CPatientRecord : public platform::BoundRecordSet<CPatientRecord> {
public:
    explicit CPatientRecord(platform::Database& db);

    std::string m_PatientID;
    std::string m_name_phonetic;
    std::string m_Name;
    std::string m_Sex;
    std::string m_Birth;
    std::string m_birth_place;
    std::string m_identity;
    std::string m_charge_type;
    std::string m_Tel;
    std::string m_zip_code;
    std::string m_Address;
};

// The examination requests; source [master_index], table by default.
class CExamMaster : public platform::BoundRecordSet<CExamMaster> {
public:
    explicit CExamMaster(platform::Database& db);

    std::string m_clin_symp;
    std::string m_ct_id;
    std::string m_exam_class;
    std::optional<platform::DateTime> m_exam_date_time;
    std::string m_exam_item;
    std::string m_exam_no;
    std::string m_exam_sub_class;
    std::string m_patient_source;
    std::string m_PatientID;
    std::string m_performed_by;
    std::string m_phys_sign;
    std::string m_relevant_lab_test;
    std::optional<platform::DateTime> m_req_date_time;
    std::string m_req_dept;
    std::string m_req_physician;
    std::string m_result_status;
    std::string m_STUDYUID;
};

// The reports; source [report_index], table by default.
class CExamReport : public platform::BoundRecordSet<CExamReport> {
public:
    explicit CExamReport(platform::Database& db);

    std::string m_clin_diag;
    std::string m_description;
    std::string m_exam_no;
    std::string m_exam_para;
    std::string m_impression;
    std::string m_is_abnormal;
    std::string m_memotext;
    std::string m_PatientID;
    std::string m_recommendation;
    std::string m_relevant_diag;
    std::string m_report_date_time;
    std::string m_report_physician;
    std::string m_result_status;
};

// The phrase dictionary; source [dict_index], table by default.
class CDictRecord : public platform::BoundRecordSet<CDictRecord> {
public:
    explicit CDictRecord(platform::Database& db);

    std::string m_key_index;
    std::string m_key_text;
};

// Request lists: each query gives its own clause; source [master_index], dynaset by default.
class CQuery1Record : public platform::BoundRecordSet<CQuery1Record> {
public:
    explicit CQuery1Record(platform::Database& db);

    std::string m_exam_no;
    std::string m_exam_class;
    std::string m_PatientID;
    std::optional<platform::DateTime> m_req_date_time;
    std::string m_STUDYUID;
};

// The stored studies; source [study], table by default.
class CStudyRecord : public platform::BoundRecordSet<CStudyRecord> {
public:
    explicit CStudyRecord(platform::Database& db);

    std::string m_StudyUID;
    std::string m_PatientID;
    std::string m_StudyID;
    std::string m_ExamType;
    std::string m_BodyPart;
    std::string m_ExamMothed;
    std::string m_ExamTech;
    std::optional<platform::DateTime> m_StudyDate;
    std::string m_KeyImage;
    std::string m_Modality;
    std::optional<platform::DateTime> m_SaveDate;
    std::string m_Description;
};

// The stored series; source [series], table by default.
class CSeriesRecord : public platform::BoundRecordSet<CSeriesRecord> {
public:
    explicit CSeriesRecord(platform::Database& db);

    std::string m_SerInsUID;
    std::string m_StudyUID;
    std::string m_Description;
};

// The stored images; source [image], table by default.
class CImageRecord : public platform::BoundRecordSet<CImageRecord> {
public:
    explicit CImageRecord(platform::Database& db);

    std::string m_InstanceUID;
    std::string m_SerInsUID;
    std::string m_SOPCLASSUID;
    std::optional<std::int32_t> m_ImageSize;
};

// The image store's pending list; source [update_0002], dynaset by default.
class CUpdate0001 : public platform::BoundRecordSet<CUpdate0001> {
public:
    explicit CUpdate0001(platform::Database& db);

    std::string m_StudyUID;
};

// The studies' short serial numbers (ssid is numbered by the database); source [studykey], table by default.
class CStudyKeyRecord : public platform::BoundRecordSet<CStudyKeyRecord> {
public:
    explicit CStudyKeyRecord(platform::Database& db);

    std::optional<std::int32_t> m_ssid;
    std::string m_StudyUID;
};

// The patients of the stored studies; source [patient], table by default.
class CPatient : public platform::BoundRecordSet<CPatient> {
public:
    explicit CPatient(platform::Database& db);

    std::string m_PatientID;
    std::string m_Name;
    std::string m_Sex;
    std::string m_Birth;
    std::string m_Tel;
    std::string m_Address;
};

// The study search over patients and their studies (read-only); source [patient],[study], dynaset by default.
class CQueryPatient : public platform::BoundRecordSet<CQueryPatient> {
public:
    explicit CQueryPatient(platform::Database& db);

    std::string m_PatientID;
    std::string m_Name;
    std::string m_Sex;
    std::string m_Birth;
    std::string m_Tel;
    std::string m_Address;
    std::string m_StudyUID;
    std::string m_StudyID;
    std::string m_ExamType;
    std::string m_BodyPart;
    std::string m_ExamMothed;
    std::string m_ExamTech;
    std::optional<platform::DateTime> m_StudyDate;
    std::string m_Modality;
    std::string m_KeyImage;
    std::string m_Description;
};
