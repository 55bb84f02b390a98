#pragma once
// The registration desk's test fixture: a fresh report database seeded with the
// sqlite3 command line (three patients, four requests, a report and dictionary
// phrases), the desk's four record sets open on it as start-up opens them, a
// settings store in a temporary folder and a fixed clock. Test-only; the
// thread that made it.

#include "platform/records/Database.h"
#include "platform/records/tests/SqliteCli.h"
#include "platform/records/tests/TempFolder.h"
#include "platform/settings/SettingsStore.h"
#include "report_server/RegistrationDesk.h"
#include "report_server/ReportDatabase.h"
#include "report_server/ReportRecordSets.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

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

class DeskFixture : public ::testing::Test {
protected:
    DeskFixture()
    {
        path = folder.File("server.mdb");
        EXPECT_TRUE(CreateReportDatabase(path).ok());
        Cli(kSeed);
        EXPECT_TRUE(OpenReportDatabase(db, path).ok());
        OpenSets();
    }

    void OpenSets()
    {
        for (platform::RecordSet* set : {static_cast<platform::RecordSet*>(&patients),
                                         static_cast<platform::RecordSet*>(&requests),
                                         static_cast<platform::RecordSet*>(&reports),
                                         static_cast<platform::RecordSet*>(&dictionary)})
            EXPECT_TRUE(set->Open().ok());
        EXPECT_TRUE(dictionary.SetCurrentIndex("key_index").ok());
        EXPECT_TRUE(patients.SetCurrentIndex("PatientID").ok());
        EXPECT_TRUE(requests.SetCurrentIndex("PatientID").ok());
    }

    // The sqlite3 command line's answer (rows "a|b", one a line).
    std::string Cli(const std::string& sql) const
    {
        platform::testing::CliResult result = platform::testing::RunSqlite(path, sql);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out;
    }

    std::unique_ptr<RegistrationDesk> MakeDesk(std::int32_t counter = 0)
    {
        return std::make_unique<RegistrationDesk>(DeskTables{db, patients, requests, reports, dictionary}, store,
                                                  counter, [this] { return now; });
    }

    // The file of a value of the settings key "Software\Vantorell\Wrenhaven".
    std::string SettingFile(const char* value) const
    {
        return settingsFolder.Path() + "/Software/Vantorell/Wrenhaven/" + value;
    }

    platform::testing::TempFolder folder;
    platform::testing::TempFolder settingsFolder;
    std::string path;
    platform::Database db;
    CPatientRecord patients{db};
    CExamMaster requests{db};
    CExamReport reports{db};
    CDictRecord dictionary{db};
    platform::SettingsStore store{settingsFolder.Path()};
    platform::DateTime now{2026, 3, 14, 10, 15, 7};
};

}  // namespace desk_test
