#pragma once
// The registration desk's test fixture: a fresh report database seeded with the
// sqlite3 command line (three patients, four requests, a report and dictionary
// phrases), the desk's four record sets open on it as start-up opens them, a
// settings store in a temporary folder and a fixed clock. Test-only; the
// thread that made it.

#include "platform/records/Database.h"
#include "platform/testsupport/SqliteCli.h"
#include "platform/testsupport/TempFolder.h"
#include "platform/settings/SettingsStore.h"
#include "report_server/RegistrationDesk.h"
#include "report_server/database/ReportDatabase.h"
#include "report_server/database/ReportRecordSets.h"
#include "report_server/tests/DeskSeed.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace desk_test {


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
        test_support::CliResult result = test_support::RunSqlite(path, sql);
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

    test_support::TempFolder folder;
    test_support::TempFolder settingsFolder;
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
