// Request execution: the dialog's rules on the seeded requests, and the desk
// around it; the row is read back with the sqlite3 command line.
#include "report_server/ExecuteRequestModel.h"
#include "report_server/tests/DeskTestSupport.h"

#include <gtest/gtest.h>

namespace {

using desk_test::DeskFixture;
using Outcome = ExecuteRequestModel::Outcome;

class ExecuteRequestModelTest : public DeskFixture {
protected:
    ExecuteRequestModel Model(const std::string& examNo)
    {
        return ExecuteRequestModel(requests, dictionary, examNo, [this] { return now; });
    }
    std::string Row(const std::string& examNo)
    {
        return Cli("SELECT ct_id, performed_by, result_status, exam_date_time FROM master_index WHERE exam_no = '" +
                   examNo + "';");
    }
};

TEST_F(ExecuteRequestModelTest, ConfirmNeedsNumberThenDepartmentThenWritesFourColumns)
{
    // Before Open the number label is the generic one; Open reads the stored request's exam class,
    // and the label then names that class, so class CT gives "CT号".
    ExecuteRequestModel model = Model("000000001_05");
    EXPECT_EQ(model.NumberLabel(), "检查号");
    ASSERT_TRUE(model.Open());
    EXPECT_EQ(model.ExamClass(), "CT");
    EXPECT_EQ(model.NumberLabel(), "CT号");

    // The row as stored before any refused Confirm, so the comparison below can show that no
    // refusal writes anything.
    const std::string before = Row("000000001_05");
    // The number is checked before the department. With both empty, or with only the department
    // set, the outcome is NeedNumber; NeedDepartment comes only once a number is present.
    EXPECT_EQ(model.Confirm(), Outcome::NeedNumber);
    model.SetDepartment("CT室");
    EXPECT_EQ(model.Confirm(), Outcome::NeedNumber);
    model.SetNumber("CT2026-0815");
    model.SetDepartment("");
    EXPECT_EQ(model.Confirm(), Outcome::NeedDepartment);
    // This department passes both emptiness checks but cannot be encoded for storing, so Confirm
    // reports Failed, fills LastProblem and leaves the row unchanged.
    model.SetDepartment("\xF0\x9F\x98\x80");
    EXPECT_EQ(model.Confirm(), Outcome::Failed) << "GBK cannot hold it";
    EXPECT_FALSE(model.LastProblem().empty());
    EXPECT_EQ(Row("000000001_05"), before);

    // The department from the dictionary.
    model.QuickInput().FieldFocused(ExecuteRequestModel::kDepartment, true);
    // Focusing the department field sets the quick-input key to the dictionary entry for
    // departments, and Choose(0) returns the first offered item, whose text becomes the
    // department.
    EXPECT_EQ(model.QuickInput().Key(), "执行科室");
    auto choice = model.QuickInput().Choose(0);
    ASSERT_TRUE(choice);
    model.SetDepartment(choice->text);
    model.QuickInput().FieldFocused(ExecuteRequestModel::kNumber, true);
    EXPECT_EQ(model.QuickInput().Key(), "") << "only the department has a key";

    // Stored writes the number to ct_id and the department to performed_by, sets result_status to
    // B, and takes exam_date_time from the fixture's clock.
    EXPECT_EQ(model.Confirm(), Outcome::Stored);
    EXPECT_EQ(Row("000000001_05"), "CT2026-0815|CT室|B|2026-03-14 10:15:07\n");
}

TEST_F(ExecuteRequestModelTest, OpensOnlyOnAStoredRequestAndWritesOnlyAnIssuedOne)
{
    // Neither an empty exam number nor one absent from the table opens.
    for (const char* examNo : {"", "000000099_00"})
        EXPECT_FALSE(Model(examNo).Open()) << examNo;
    // Executed already: found, but a second execution is refused.
    ExecuteRequestModel executed = Model("000000002_10");
    ASSERT_TRUE(executed.Open());
    EXPECT_EQ(executed.NumberLabel(), "MR号");
    executed.SetNumber("MR1");
    executed.SetDepartment("MR室");
    const std::string before = Row("000000002_10");
    EXPECT_EQ(executed.Confirm(), Outcome::NotExecutable);
    EXPECT_EQ(Row("000000002_10"), before);

    // With the requests record set closed, even a stored request no longer opens.
    requests.Close();
    EXPECT_FALSE(Model("000000001_05").Open());
}

TEST_F(ExecuteRequestModelTest, TheDeskOffersARequestForExecutionOnlyOnce)
{
    auto desk = MakeDesk();
    // Focusing the patient ID field (1000) before editing it makes the lookup use the PatientID
    // index. P1's first request is Issued, so Execute is enabled.
    desk->FieldFocused(1000);
    desk->PatientFieldEdited(1000, "P1");
    ASSERT_TRUE(desk->IsEnabled(RegistrationDesk::kExecute));
    // The desk only hands out the exam number. The model does the writing, and EndExecute(true)
    // tells the desk that the write succeeded.
    std::optional<std::string> examNo = desk->BeginExecute();
    ASSERT_EQ(examNo, "000000001_05");
    ExecuteRequestModel model = Model(*examNo);
    ASSERT_TRUE(model.Open());
    model.SetNumber("8812");
    model.SetDepartment("CT室");
    ASSERT_EQ(model.Confirm(), Outcome::Stored);
    desk->EndExecute(true);
    EXPECT_EQ(desk->ShownState(), RegistrationDesk::State::Executed);
    EXPECT_FALSE(desk->IsEnabled(RegistrationDesk::kExecute));
    EXPECT_TRUE(desk->IsEnabled(RegistrationDesk::kDelete)) << "no study yet";
    EXPECT_FALSE(desk->BeginExecute());
    // The desk stays on the PatientID index, so NextRequest moves from the executed request on to
    // P1's next one.
    EXPECT_EQ(requests.GetCurrentIndex(), "PatientID");
    // Browsing goes on from the executed request.
    desk->NextRequest();
    EXPECT_EQ(desk->Text(1011), "000000002_10");
}

}  // namespace
