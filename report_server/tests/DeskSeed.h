#pragma once
// The rows the registration desk's tests and screens start from, as SQL for the
// sqlite3 command line. Test-only data.

namespace desk_test {

// The seed, in the order patients P1, P10, P2 stand in the "PatientID" index.
// P1 has two requests (the second executed, with a study), P10 one with a report
// written, P2 one issued with a report row.
inline constexpr const char* kSeed = R"SQL(
INSERT INTO patient_index (PatientID, name_phonetic, Name, Sex, Birth, birth_place, identity, charge_type, Tel, zip_code, Address) VALUES
 ('P1', 'zhangsan', '张三', '男', '1970/01/02', '北京', '干部', '公费', '010-1', '100000', '长安街1号'),
 ('P2', 'lisi', '李四', '女', '1980/05/06', '上海', NULL, '自费', NULL, NULL, '南京路2号'),
 ('P10', 'wangwu', '王五', '男', NULL, NULL, NULL, NULL, NULL, NULL, NULL);
INSERT INTO master_index (exam_no, PatientID, exam_class, ct_id, exam_sub_class, exam_item, req_dept, req_physician, req_date_time, result_status, STUDYUID) VALUES
 ('000000001_05', 'P1', 'CT', '000000001', '平扫', '头颅', '内科', '刘医生', '2026-03-01 08:00:05', 'A', NULL),
 ('000000002_10', 'P1', 'MR', '000000002', NULL, '腰椎', '骨科', NULL, '2026-03-02 09:00:10', 'B', '1.2.840.99.1'),
 ('000000003_20', 'P2', 'CT', '000000003', NULL, '胸部', '外科', NULL, '2026-03-03 10:00:20', 'A', NULL),
 ('000000004_30', 'P10', 'US', '000000004', NULL, '腹部', NULL, NULL, '2026-03-04 11:00:30', 'C', NULL);
INSERT INTO report_index (exam_no, PatientID, impression, result_status) VALUES
 ('000000003_20', 'P2', '未见异常', '0'),
 ('000000004_30', 'P10', '肝囊肿', '0');
INSERT INTO dict_index (key_index, key_text) VALUES
 ('检查类别', 'CT'), ('检查类别', 'MR'), ('CT', '平扫'), ('CT', '增强'), ('平扫', '头颅'),
 ('e头颅', '头痛'), ('t头颅', '颈强直'), ('h头颅', '血常规正常'), ('检查子类', '未分类'),
 ('申请科室', '内科'), ('内科', '刘医生'), ('性别', '男'), ('执行科室', 'CT室'), ('执行科室', 'MR室');
)SQL";

}  // namespace desk_test
