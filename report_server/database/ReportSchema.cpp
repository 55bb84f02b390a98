/*
 * Holds the report database's schema as two lists of table definitions, each table being a name,
 * its columns (name, type, and a width for text) and its indexes (name, fields in order, unique
 * flag). The first list is what a new file is made with. The second is what an open adds to a file
 * that lacks those tables. Each list is built once, on its first call, and handed out by reference
 * from then on. The order within a list is the order in which the tables are made, which the tests
 * read back from the file.
 */
#include "report_server/database/ReportSchema.h"

using platform::ColumnType;
using platform::TableDef;

namespace {

// Short names let each column entry below fit as {name, type, width}; Date, Memo and Long columns
// take no width.
constexpr ColumnType Text = ColumnType::Text;
constexpr ColumnType Memo = ColumnType::Memo;
constexpr ColumnType Long = ColumnType::Long;
constexpr ColumnType Date = ColumnType::Date;

}  // namespace

// Index entries are {index name, fields, unique}. Each table's own key (PatientID, the UIDs,
// exam_no) is unique, while dict_index's key_index is not, so one key may carry many phrases. The
// index named NAME lists its field as NAME, yet it is read back from the file as the column Name.
const std::vector<TableDef>& ReportTablesAtCreation()
{
    // A function-local static is built on the first call, and the returned reference stays valid
    // for the program's life. An entry changed here changes what new files get and which indexes
    // an opened file gains.
    static const std::vector<TableDef> tables = {
        {"patient_index",
         {{"PatientID", Text, 40}, {"name_phonetic", Text, 40}, {"Name", Text, 24},
          {"Sex", Text, 4}, {"Birth", Text, 20}, {"birth_place", Text, 60},
          {"identity", Text, 20}, {"charge_type", Text, 20}, {"Tel", Text, 24},
          {"zip_code", Text, 24}, {"Address", Text, 100}},
         {{"PatientID", {"PatientID"}, true},
          {"NAME", {"NAME"}, false},
          {"name_phonetic", {"name_phonetic"}, false}}},
        {"study",
         {{"StudyUID", Text, 80}, {"PatientID", Text, 65}, {"StudyID", Text, 65},
          {"ExamType", Text, 48}, {"BodyPart", Text, 48}, {"ExamMothed", Text, 48},
          {"ExamTech", Text, 48}, {"StudyDate", Date}, {"KeyImage", Text, 80},
          {"Modality", Text, 20}, {"SaveDate", Date}, {"Description", Memo}},
         {{"StudyUID", {"StudyUID"}, true}, {"PatientID", {"PatientID"}, false}}},
        {"series",
         {{"SerInsUID", Text, 80}, {"StudyUID", Text, 80}, {"Description", Memo}},
         {{"SerInsUID", {"SerInsUID"}, true}, {"StudyUID", {"StudyUID"}, false}}},
        {"image",
         {{"InstanceUID", Text, 80}, {"SerInsUID", Text, 80}, {"SOPCLASSUID", Text, 80},
          {"ImageSize", Long}},
         {{"InstanceUID", {"InstanceUID"}, true}, {"SerInsUID", {"SerInsUID"}, false}}},
        {"master_index",
         {{"exam_no", Text, 40}, {"PatientID", Text, 40}, {"exam_class", Text, 40},
          {"ct_id", Text, 40}, {"exam_sub_class", Text, 40}, {"exam_item", Text, 80},
          {"clin_symp", Text, 80}, {"phys_sign", Text, 80}, {"relevant_lab_test", Text, 80},
          {"req_date_time", Date}, {"req_dept", Text, 40}, {"req_physician", Text, 12},
          {"patient_source", Text, 40}, {"exam_date_time", Date}, {"performed_by", Text, 40},
          {"result_status", Text, 2}, {"STUDYUID", Text, 80}},
         {{"exam_no", {"exam_no"}, true},
          {"PatientID", {"PatientID"}, false},
          {"ct_id", {"ct_id", "exam_class"}, false},
          // The day lists' search: one class, a range of request times.
          {"exam_class_date", {"exam_class", "req_date_time"}, false}}},
        // The texts a physician types or chooses into a report are Memo columns:
        // a report is stored whole, whatever its impression's length or the
        // length of its physician's name (a user name may be longer than 12).
        {"report_index",
         {{"exam_no", Text, 40}, {"PatientID", Text, 40}, {"clin_diag", Text, 200},
          {"relevant_diag", Text, 200}, {"exam_para", Memo}, {"impression", Memo},
          {"recommendation", Memo}, {"report_physician", Memo},
          {"report_date_time", Memo}, {"is_abnormal", Memo}, {"result_status", Text, 2},
          {"description", Memo}, {"memotext", Memo}},
         {{"exam_no", {"exam_no"}, true}, {"PatientID", {"PatientID"}, false}}},
        {"dict_index",
         {{"key_index", Text, 40}, {"key_text", Text, 200}},
         {{"key_index", {"key_index"}, false}}},
    };
    return tables;
}

// ssid is a Long with width 0 and a true fourth field, which makes it the table's own key,
// numbered by the database. patient takes PatientID at 65 characters, as study does, rather than
// patient_index's 40.
const std::vector<TableDef>& ReportTablesAddedLater()
{
    static const std::vector<TableDef> tables = {
        {"update_0002", {{"StudyUID", Text, 80}}, {}},
        {"studykey",
         {{"StudyUID", Text, 80}, {"ssid", Long, 0, true}},
         {{"StudyUID", {"StudyUID"}, true}}},
        {"patient",
         {{"PatientID", Text, 65}, {"Name", Text, 24}, {"Sex", Text, 4}, {"Birth", Text, 20},
          {"Tel", Text, 24}, {"Address", Text, 200}},
         {{"PatientID", {"PatientID"}, true}, {"NAME", {"NAME"}, false}}},
    };
    return tables;
}
