// The registration desk on a seeded database: lookups, browsing, the request
// commands, with what they stored read back by the sqlite3 command line and the
// request counter by a python script that knows only its 4-byte layout.
#include "report_server/tests/DeskTestSupport.h"

#include <gtest/gtest.h>

namespace {

using desk_test::DeskFixture;
using State = RegistrationDesk::State;

// MakeDesk(41) builds the desk on the seeded database. The first number Save hands out in these
// tests is then 42.
class RegistrationDeskTest : public DeskFixture {
protected:
    void SetUp() override { desk = MakeDesk(41); }

    // Focus comes first because the focused field chooses the index that the following whole-text
    // lookup uses.
    void Look(int field, const std::string& text)
    {
        desk->FieldFocused(field);
        desk->PatientFieldEdited(field, text);
    }
    void Type(std::initializer_list<std::pair<int, const char*>> texts)
    {
        // Fields up to kName, the three patient keys, go through PatientFieldEdited so that
        // lookups run as when typing. Later fields are only set with SetText.
        for (const auto& [field, text] : texts) {
            desk->FieldFocused(field);
            if (field <= RegistrationDesk::kName)
                desk->PatientFieldEdited(field, text);
            else
                desk->SetText(field, text);
        }
    }

    std::unique_ptr<RegistrationDesk> desk;
};

TEST_F(RegistrationDeskTest, StartsInBrowsingModeWithOnlyThePatientKeysEditable)
{
    EXPECT_FALSE(desk->NewRequestMode());
    // Only fields with ids above kName are read-only, and Create is the only enabled button.
    for (int id : RegistrationDesk::FieldIds())
        EXPECT_EQ(desk->IsReadOnly(id), id > RegistrationDesk::kName) << id;
    EXPECT_TRUE(desk->IsEnabled(RegistrationDesk::kCreate));
    for (int button : {RegistrationDesk::kSave, RegistrationDesk::kExecute, RegistrationDesk::kAbandon,
                       RegistrationDesk::kDelete})
        EXPECT_FALSE(desk->IsEnabled(button)) << button;
}

TEST_F(RegistrationDeskTest, WholeTextLookupsInTheFieldsOwnIndex)
{
    struct Case {
        int field;
        const char* typed;
        const char* name;    // "" when no patient is found
        const char* examNo;  // the request shown
        State state;
    };
    // The match must be on the whole text: "P", "zhang" and the single character 王 find nobody,
    // while P10, lisi and the full name do. Field 1000 searches PatientID, 1001 searches
    // name_phonetic and 1002 searches NAME.
    const Case cases[] = {
        {1000, "P1", "张三", "000000001_05", State::Issued},
        {1000, "P", "", "", State::None},
        {1000, "P10", "王五", "000000004_30", State::ReportWritten},
        {1001, "lisi", "李四", "000000003_20", State::Issued},
        {1001, "zhang", "", "", State::None},
        {1002, "王五", "王五", "000000004_30", State::ReportWritten},
        {1002, "王", "", "", State::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + " " + c.typed);
        // Showing P2 first proves that a failed lookup clears what was on screen.
        Look(1000, "P2");  // something shown before
        Look(c.field, c.typed);
        EXPECT_EQ(desk->PatientIndex(), c.field == 1000 ? "PatientID" : c.field == 1001 ? "name_phonetic" : "NAME");
        EXPECT_EQ(desk->Text(1011), c.examNo);
        EXPECT_EQ(desk->ShownState(), c.state);
        // Execute is enabled exactly when the shown request is Issued.
        EXPECT_EQ(desk->IsEnabled(RegistrationDesk::kExecute), c.state == State::Issued);
        if (*c.name) {
            EXPECT_EQ(desk->Text(1002), c.name);
        } else {
            // Not found: what was typed stays, the rest of the patient is cleared.
            EXPECT_EQ(desk->Text(c.field), c.typed);
            EXPECT_EQ(desk->Text(1003), "");
            EXPECT_EQ(desk->Text(1010), "");
        }
    }
    // An empty text changes nothing.
    Look(1000, "P1");
    // Emptying the name field runs no lookup, so P1's request, address and request time stay on
    // screen.
    desk->PatientFieldEdited(1002, "");
    EXPECT_EQ(desk->Text(1011), "000000001_05");
    EXPECT_EQ(desk->Text(1010), "长安街1号");
    EXPECT_EQ(desk->Text(1044), "2026-03-01 08:00:05");
}

TEST_F(RegistrationDeskTest, RequestBrowsingStaysWithTheShownPatient)
{
    Look(1000, "P1");
    struct Step {
        bool next;
        const char* examNo;
        State state;
        bool execute, erase;
    };
    // Browsing never leaves the shown patient. NextRequest at the patient's last request stays
    // there, though the next stored row belongs to P10, and PreviousRequest at the first also
    // stays.
    const Step steps[] = {
        {true, "000000002_10", State::Executed, false, false},  // has a study: no delete
        {true, "000000002_10", State::Executed, false, false},  // next row is P10's
        {false, "000000001_05", State::Issued, true, true},
        {false, "000000001_05", State::Issued, true, true},     // before the first
        {true, "000000002_10", State::Executed, false, false},
    };
    for (const Step& s : steps) {
        s.next ? desk->NextRequest() : desk->PreviousRequest();
        EXPECT_EQ(desk->Text(1011), s.examNo);
        // The ninth character picks the expected class: '1' in 000000001_05 means CT, and any
        // other digit means MR.
        EXPECT_EQ(desk->Text(1012), s.examNo[8] == '1' ? "CT" : "MR");
        EXPECT_EQ(desk->ShownState(), s.state);
        EXPECT_EQ(desk->IsEnabled(RegistrationDesk::kExecute), s.execute);
        EXPECT_EQ(desk->IsEnabled(RegistrationDesk::kDelete), s.erase);
        EXPECT_EQ(desk->Text(1002), "张三");
    }
}

TEST_F(RegistrationDeskTest, PatientBrowsingFollowsTheLastFocusedIndex)
{
    Look(1000, "P1");
    // In PatientID order the IDs sort as strings: P1, P10, P2. The third NextPatient therefore
    // runs past the end and clears the fields.
    const char* byId[] = {"王五", "李四", ""};  // P10, P2, past the end
    for (const char* name : byId) {
        desk->NextPatient();
        if (*name) {
            EXPECT_EQ(desk->Text(1002), name);
        } else {
            EXPECT_EQ(desk->Text(1003), "");
            EXPECT_EQ(desk->Text(1011), "") << "no request shown past the end";
            EXPECT_EQ(desk->ShownState(), State::None);
        }
    }
    // From past the end, PreviousPatient returns to the last patient, P2.
    desk->PreviousPatient();
    EXPECT_EQ(desk->Text(1002), "李四");

    // Focusing the phonetic name keeps 李四 current in phonetic order:
    // lisi, wangwu, zhangsan.
    desk->FieldFocused(1001);
    desk->NextPatient();
    EXPECT_EQ(desk->Text(1002), "王五");
    EXPECT_EQ(desk->Text(1011), "000000004_30");
    desk->NextPatient();
    EXPECT_EQ(desk->Text(1002), "张三");
    EXPECT_EQ(desk->Text(1011), "000000001_05");
}

TEST_F(RegistrationDeskTest, SaveNumbersTheRequestAndStoresTheCounter)
{
    desk->Create();
    EXPECT_TRUE(desk->NewRequestMode());
    // Create asks for focus on the Save button.
    EXPECT_EQ(desk->TakeFocusRequest()->id, RegistrationDesk::kSave);
    Type({{1000, "P77"}, {1001, "zhaoliu"}, {1002, "赵六"}, {1003, "男"}, {1010, "西湖路3号"},
          {1012, "CT"}, {1013, "平扫"}, {1014, "头颅"}, {1015, "头痛"}, {1019, "内科"}, {1020, "刘医生"}});
    EXPECT_FALSE(desk->IsReadOnly(1003)) << "a new patient is typed in";
    ASSERT_TRUE(desk->Save()) << desk->StatusText();

    EXPECT_FALSE(desk->NewRequestMode());
    // The counter value 42 is zero-padded to nine digits, and the two-digit seconds of the clock
    // (07) follow the underscore. The second save at second 59 gives 000000043_59.
    EXPECT_EQ(desk->Text(1011), "000000042_07");
    EXPECT_EQ(desk->ShownState(), State::Issued);
    EXPECT_TRUE(desk->IsEnabled(RegistrationDesk::kDelete));
    EXPECT_TRUE(desk->IsEnabled(RegistrationDesk::kExecute));
    EXPECT_TRUE(desk->IsReadOnly(1012));
    EXPECT_EQ(desk->RequestCounter(), 42);
    // ct_id repeats the number part and result_status is A. Exam time, performer and STUDYUID stay
    // NULL until execution.
    EXPECT_EQ(Cli("SELECT exam_no, ct_id, PatientID, exam_class, exam_sub_class, exam_item, clin_symp, req_dept, "
                  "req_physician, req_date_time, result_status, exam_date_time IS NULL, performed_by IS NULL, "
                  "STUDYUID IS NULL FROM master_index WHERE PatientID = 'P77';"),
              "000000042_07|000000042|P77|CT|平扫|头颅|头痛|内科|刘医生|2026-03-14 10:15:07|A|1|1|1\n");
    EXPECT_EQ(Cli("SELECT PatientID, name_phonetic, Name, Sex, Address FROM patient_index WHERE PatientID = 'P77';"),
              "P77|zhaoliu|赵六|男|西湖路3号\n");
    // "exam id" as 4 bytes little-endian, read by a script that knows only that.
    test_support::CliResult value = test_support::RunProgram(
        {"/usr/bin/python3", "-c",
         "import struct, sys; data = open(sys.argv[1], 'rb').read(); "
         "print(len(data), struct.unpack('<i', data)[0])",
         SettingFile("exam id")});
    // "4 42" means the file is exactly four bytes long and holds 42.
    EXPECT_EQ(value.out, "4 42\n") << value.err;

    // A second request of the same patient adds no patient row; the browsing
    // buttons then move between the two.
    now.second = 59;
    desk->Create();
    Type({{1000, "P77"}, {1012, "MR"}});
    // Typing a stored patient ID in new-request mode fills in that patient and makes its fields
    // read-only.
    EXPECT_TRUE(desk->IsReadOnly(1003)) << "the stored patient is shown, not edited";
    EXPECT_EQ(desk->Text(1002), "赵六");
    ASSERT_TRUE(desk->Save());
    EXPECT_EQ(desk->Text(1011), "000000043_59");
    EXPECT_EQ(Cli("SELECT count(*) FROM patient_index WHERE PatientID = 'P77';"
                  "SELECT count(*) FROM master_index WHERE PatientID = 'P77';"),
              "1\n2\n");
    desk->PreviousRequest();
    EXPECT_EQ(desk->Text(1011), "000000042_07");
}

// While a new request is typed, the request fields hold it, not a stored one:
// nothing on screen can be executed.
TEST_F(RegistrationDeskTest, NewRequestModeOffersNoRequestForExecution)
{
    Look(1000, "P1");
    ASSERT_TRUE(desk->IsEnabled(RegistrationDesk::kExecute));
    desk->Create();
    EXPECT_FALSE(desk->IsEnabled(RegistrationDesk::kExecute));
    EXPECT_FALSE(desk->BeginExecute()) << "the request shown before is not executed";
    // Whatever index a lookup uses in new-request mode, Execute stays disabled.
    for (const auto& [field, text] : {std::pair{1000, "P1"}, {1001, "lisi"}, {1002, "王五"}}) {
        Look(field, text);
        EXPECT_FALSE(desk->IsEnabled(RegistrationDesk::kExecute)) << text;
    }
    desk->Abandon();
    EXPECT_EQ(desk->Text(1011), "000000001_05");
    EXPECT_TRUE(desk->IsEnabled(RegistrationDesk::kExecute)) << "browsing again";
    desk->Create();
    Type({{1000, "P1"}, {1012, "CT"}});
    ASSERT_TRUE(desk->Save()) << desk->StatusText();
    EXPECT_TRUE(desk->IsEnabled(RegistrationDesk::kExecute)) << "the saved request is on screen";
    EXPECT_EQ(desk->BeginExecute(), desk->Text(1011));
}

TEST_F(RegistrationDeskTest, SaveRequiresIdPhoneticNameAndNameInThatOrder)
{
    desk->Create();
    desk->TakeFocusRequest();
    struct Case {
        const char* id;
        const char* phonetic;
        const char* name;
        int focus;
    };
    // Save checks ID, then phonetic name, then name. The first empty one gets focus with its text
    // selected, and the mode and the typed class are kept.
    for (const Case& c : {Case{"", "", "", 1000}, Case{"P9", "", "某", 1001}, Case{"P9", "mou", "", 1002}}) {
        desk->SetText(1000, c.id);
        desk->SetText(1001, c.phonetic);
        desk->SetText(1002, c.name);
        desk->SetText(1012, "CT");
        EXPECT_FALSE(desk->Save());
        auto focus = desk->TakeFocusRequest();
        ASSERT_TRUE(focus);
        EXPECT_EQ(focus->id, c.focus);
        EXPECT_TRUE(focus->selectAll);
        EXPECT_TRUE(desk->NewRequestMode());
        EXPECT_EQ(desk->Text(1012), "CT");
    }
    // The seeded counts (4 requests, 3 patients) are unchanged and no counter file exists, so a
    // refused save uses up no number.
    EXPECT_EQ(Cli("SELECT count(*) FROM master_index; SELECT count(*) FROM patient_index;"), "4\n3\n");
    EXPECT_FALSE(std::filesystem::exists(SettingFile("exam id")));
}

TEST_F(RegistrationDeskTest, TakenNumbersAreSkippedAndARefusedSaveKeepsEverything)
{
    // 000000042 is already some request's ct_id (a device number after execution).
    Cli("UPDATE master_index SET ct_id = '000000042' WHERE exam_no = '000000003_20';");
    desk->Create();
    Type({{1000, "P1"}, {1012, "CT"}});
    // 42 is already a ct_id, so Save skips to 43, shows it and stores 43 as the counter.
    ASSERT_TRUE(desk->Save());
    EXPECT_EQ(desk->Text(1011), "000000043_07");
    EXPECT_EQ(desk->RequestCounter(), 43);

    // With the requests record set closed nothing is written and nothing is lost.
    desk->Create();
    Type({{1000, "P2"}, {1012, "MR"}, {1014, "膝关节"}});
    requests.Close();
    // The failed save keeps the new-request mode, the typed text and the counter. The count of 5
    // is the four seeded requests plus the one saved above.
    EXPECT_FALSE(desk->Save());
    EXPECT_TRUE(desk->NewRequestMode());
    EXPECT_FALSE(desk->StatusText().empty());
    EXPECT_EQ(desk->Text(1014), "膝关节");
    EXPECT_EQ(desk->ShownState(), State::None);
    EXPECT_EQ(desk->RequestCounter(), 43);
    EXPECT_EQ(Cli("SELECT count(*) FROM master_index;"), "5\n");
}

TEST_F(RegistrationDeskTest, TextsGbkCannotHoldAreRefusedWithTheirField)
{
    desk->Create();
    Type({{1000, "P6"}, {1001, "py"}, {1002, "名"}, {1012, "CT"}, {1014, "头颅\xF0\x9F\x98\x80"}});
    EXPECT_FALSE(desk->Save());
    auto focus = desk->TakeFocusRequest();
    ASSERT_TRUE(focus);
    // Focus goes to the offending field, and the status names its label, 检查项目.
    EXPECT_EQ(focus->id, 1014);
    EXPECT_TRUE(focus->selectAll);
    EXPECT_NE(desk->StatusText().find("检查项目"), std::string::npos) << desk->StatusText();
    EXPECT_TRUE(desk->NewRequestMode());
    EXPECT_EQ(Cli("SELECT count(*) FROM master_index; SELECT count(*) FROM patient_index;"), "4\n3\n");
    desk->SetText(1014, "头颅");
    EXPECT_TRUE(desk->Save());
}

TEST_F(RegistrationDeskTest, AbandonOnAnEmptyDatabaseShowsNothing)
{
    Cli("DELETE FROM master_index; DELETE FROM patient_index;");
    desk->Create();
    Type({{1000, "P1"}, {1012, "CT"}});
    desk->Abandon();
    for (int id : RegistrationDesk::FieldIds())
        EXPECT_EQ(desk->Text(id), "") << id;
    EXPECT_EQ(desk->ShownState(), State::None);
    EXPECT_FALSE(desk->IsEnabled(RegistrationDesk::kExecute));
    EXPECT_FALSE(desk->IsEnabled(RegistrationDesk::kDelete));
}

TEST_F(RegistrationDeskTest, OverlongTextsAreCutToTheirColumnsSoTheSaveSucceeds)
{
    desk->Create();
    const std::string longName(30, 'x');
    const std::string physician = "欧阳一二三四五六七八九十甲乙";  // 14 characters, column 12
    Type({{1000, "P5"}, {1001, "py"}});
    desk->SetText(1002, longName);
    desk->SetText(1020, physician);
    // The name is cut to its 24-byte column as soon as it is set. The physician is stored as its
    // first 12 characters.
    EXPECT_EQ(desk->Text(1002), std::string(24, 'x'));
    ASSERT_TRUE(desk->Save()) << desk->StatusText();
    EXPECT_EQ(Cli("SELECT req_physician FROM master_index WHERE PatientID = 'P5';"), "欧阳一二三四五六七八九十\n");
}

TEST_F(RegistrationDeskTest, DeleteRemovesReportsAndAPatientWithoutRequests)
{
    // P2's only request, with its report.
    Look(1000, "P2");
    ASSERT_TRUE(desk->IsEnabled(RegistrationDesk::kDelete));
    // The request goes together with its report. P2 then has no requests, so the patient row goes
    // too, and one report remains in report_index.
    ASSERT_TRUE(desk->Delete());
    EXPECT_EQ(Cli("SELECT count(*) FROM master_index WHERE exam_no = '000000003_20';"
                  "SELECT count(*) FROM report_index WHERE exam_no = '000000003_20';"
                  "SELECT count(*) FROM patient_index WHERE PatientID = 'P2';"
                  "SELECT count(*) FROM report_index;"),
              "0\n0\n0\n1\n");
    // The window shows the first patient's first request.
    EXPECT_EQ(desk->Text(1000), "P1");
    EXPECT_EQ(desk->Text(1011), "000000001_05");

    // One of P1's two requests: the patient stays.
    ASSERT_TRUE(desk->Delete());
    EXPECT_EQ(Cli("SELECT exam_no FROM master_index WHERE PatientID = 'P1';"
                  "SELECT count(*) FROM patient_index WHERE PatientID = 'P1';"),
              "000000002_10\n1\n");
    EXPECT_EQ(desk->Text(1011), "000000002_10");
    EXPECT_FALSE(desk->IsEnabled(RegistrationDesk::kDelete)) << "it has a study";
    EXPECT_FALSE(desk->Delete());
}

TEST_F(RegistrationDeskTest, DeleteAndExecuteRecheckTheStoredRow)
{
    Look(1000, "P2");
    ASSERT_TRUE(desk->IsEnabled(RegistrationDesk::kDelete));
    // Between the desk's steps a workstation records the examination performed.
    Cli("UPDATE master_index SET STUDYUID = '1.2.3.4', result_status = 'B', ct_id = 'CT88' "
        "WHERE exam_no = '000000003_20';");
    const std::string before = Cli("SELECT * FROM master_index ORDER BY exam_no; SELECT * FROM report_index;");
    // Both commands reread the row before acting. Finding it executed, they refuse, leave the
    // database unchanged and refresh the window to the stored state.
    EXPECT_FALSE(desk->Delete());
    EXPECT_FALSE(desk->BeginExecute());
    EXPECT_EQ(Cli("SELECT * FROM master_index ORDER BY exam_no; SELECT * FROM report_index;"), before);
    EXPECT_EQ(desk->ShownState(), State::Executed) << "the window shows the stored row";
    EXPECT_FALSE(desk->IsEnabled(RegistrationDesk::kDelete));
    EXPECT_FALSE(desk->IsEnabled(RegistrationDesk::kExecute));

    // A request deleted meanwhile: nothing is done and the request fields clear.
    Look(1000, "P10");
    Cli("DELETE FROM master_index WHERE exam_no = '000000004_30';");
    // The vanished request cannot be deleted, and its patient row is not removed either.
    EXPECT_FALSE(desk->Delete());
    EXPECT_EQ(desk->Text(1011), "");
    EXPECT_EQ(Cli("SELECT count(*) FROM patient_index WHERE PatientID = 'P10';"), "1\n");
}

TEST_F(RegistrationDeskTest, AbandonShowsTheFirstPatientsFirstRequestAndNoTypedText)
{
    Look(1000, "P2");
    desk->Create();
    Type({{1000, "P99"}, {1001, "x"}, {1002, "新病人"}, {1012, "放弃的类别"}, {1015, "放弃的症状"}});
    // Delete stays disabled throughout new-request mode, even after a lookup finds P1.
    EXPECT_FALSE(desk->IsEnabled(RegistrationDesk::kDelete)) << "never in new-request mode";
    Look(1000, "P1");
    EXPECT_FALSE(desk->IsEnabled(RegistrationDesk::kDelete));
    desk->Abandon();
    EXPECT_FALSE(desk->NewRequestMode());
    EXPECT_EQ(desk->Text(1000), "P1");
    EXPECT_EQ(desk->Text(1002), "张三");
    EXPECT_EQ(desk->Text(1011), "000000001_05");
    EXPECT_EQ(desk->Text(1012), "CT");
    EXPECT_EQ(desk->Text(1015), "");
    EXPECT_EQ(desk->ShownState(), State::Issued);
    // Fields 1012 to 1020 become read-only again, and the unchanged counts show that the typed
    // patient P99 was never stored.
    for (int id = 1012; id <= 1020; ++id)
        EXPECT_TRUE(desk->IsReadOnly(id)) << id;
    EXPECT_FALSE(desk->IsEnabled(RegistrationDesk::kSave));
    EXPECT_TRUE(desk->IsEnabled(RegistrationDesk::kCreate));
    EXPECT_EQ(Cli("SELECT count(*) FROM master_index; SELECT count(*) FROM patient_index;"), "4\n3\n");
}

}  // namespace
