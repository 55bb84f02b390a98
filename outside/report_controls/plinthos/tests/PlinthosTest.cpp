// The input method: dictionaries, candidates in order, words and association
// through the control's events, Detach, damaged dictionaries, key mapping.
#include "outside/report_controls/plinthos/CPlinthosCtrl.h"

#include "outside/report_controls/common/testing/BadFiles.h"
#include "common/report_controls/WindowHandles.h"
#include "common/report_controls/WindowsKeys.h"

#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QLineEdit>

namespace fs = std::filesystem;
using namespace plinthos;

namespace {

// Source literals are UTF-8 and are converted explicitly.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
QString P(const fs::path& path) { return QString::fromStdString(path.string()); }

// Each test starts with both dictionaries written to a temporary folder. The line edit is shown
// and registered, and the control has them loaded and attached. No events are recorded yet.
class PlinthosTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = fs::path(m_dir.path().toStdString());
        // "ga" is a prefix of gan, gang and ganzang, and gan has two words, so both ordering rules
        // show.
        std::vector<CodeDictionary::Entry> codes = {
            {"gan", Q("肝")}, {"ganzang", Q("肝脏")}, {"ga", Q("嘎")}, {"gan", Q("干")}, {"gang", Q("钢")},
            {"zheng", Q("正")}, {"zhengchang", Q("正常")}};
        // Twelve one-character words under "x": nine on the first page, three on the second.
        for (int i = 0; i < 12; ++i)  // a code with two pages of candidates
            codes.push_back({"x", QString(QChar(0x4E00 + i))});
        ASSERT_TRUE(CodeDictionary::Write(m_root / "py.dat", codes).ok());
        ASSERT_TRUE(AssociationDictionary::Write(m_root / "lx.dat",
                                                 {{Q("肝脏"), Q("大小")}, {Q("肝脏"), Q("形态")}})
                        .ok());
        m_box.show();
        m_handle = RegisterWindowHandle(&m_box);
        // WordChosen is recorded as "word" plus its text; any other event is recorded as "done".
        m_ctrl.Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
            m_events << (id == CPlinthosCtrl::kWordChosen ? "word " + *args[0].ToBStr() : QString("done"));
        });
        ASSERT_TRUE(m_ctrl.LoadDictionary(Q("拼音"), P(m_root / "py.dat"), P(m_root / "lx.dat")));
        ASSERT_TRUE(m_ctrl.AttachWindow(static_cast<std::int32_t>(m_handle)));
    }
    void TearDown() override { ReleaseWindowHandle(m_handle); }

    // Lowercase letters map to letter key codes, and other characters pass as their own value. The
    // result is true only when every key was taken.
    bool Type(const char* keys)
    {
        bool all = true;
        for (const char* k = keys; *k; ++k)
            all &= m_ctrl.HandleKey(*k >= 'a' && *k <= 'z' ? *k - 'a' + vk::LetterA : *k);
        return all;
    }

    QTemporaryDir m_dir;
    fs::path m_root;
    QLineEdit m_box;
    platform::Handle m_handle = 0;
    CPlinthosCtrl m_ctrl;
    QStringList m_events;
};

TEST_F(PlinthosTest, ATypedCodeGivesItsCandidatesInOrder)
{
    EXPECT_TRUE(Type("ga"));
    // The exact code's word comes first, then gan's two words in file order, then gang, then
    // ganzang.
    EXPECT_EQ(m_ctrl.Composer().PageCandidates(), (QStringList{Q("嘎"), Q("肝"), Q("干"), Q("钢"), Q("肝脏")}));
    EXPECT_TRUE(Type("n"));
    // With "gan" the shorter code's word drops out.
    EXPECT_EQ(m_ctrl.Composer().PageCandidates(), (QStringList{Q("肝"), Q("干"), Q("钢"), Q("肝脏")}));
    EXPECT_TRUE(m_ctrl.Popup().isVisible());
    EXPECT_EQ(m_ctrl.Popup().CodeShown(), "gan");
    EXPECT_TRUE(m_events.isEmpty());
}

TEST_F(PlinthosTest, AChosenWordIsDeliveredThenItsAssociation)
{
    Type("gan");
    // Key 4 is index 3 on gan's page: after the two exact words and gang's comes ganzang's word.
    EXPECT_TRUE(m_ctrl.HandleKey(vk::Digit0 + 4));  // 肝脏
    EXPECT_EQ(m_events, QStringList{Q("word 肝脏")});
    EXPECT_TRUE(m_ctrl.Composer().Associating());
    EXPECT_EQ(m_ctrl.Popup().Candidates(), (QStringList{Q("大小"), Q("形态")}));
    // The follower has no followers of its own, so its word is followed by done and the popup
    // goes.
    EXPECT_TRUE(m_ctrl.HandleKey(vk::Space));       // the first association
    EXPECT_EQ(m_events, (QStringList{Q("word 肝脏"), Q("word 大小"), "done"}));
    EXPECT_FALSE(m_ctrl.Popup().isVisible());

    // Space takes the first candidate; without association the input is done.
    m_events.clear();
    Type("zheng");
    // Space takes the exact code's word before the longer code's, and that word has no followers.
    EXPECT_TRUE(m_ctrl.HandleKey(vk::Space));
    EXPECT_EQ(m_events, (QStringList{Q("word 正"), "done"}));
}

TEST_F(PlinthosTest, KeysOutsideACompositionGoToTheBox)
{
    struct Case {
        int key;
        bool taken;
    };
    // With no code open, none of these keys are taken.
    for (const Case& c : {Case{vk::Digit0 + 1, false}, Case{vk::Space, false}, Case{vk::Back, false},
                          Case{vk::Return, false}, Case{vk::Left, false}})
        EXPECT_EQ(m_ctrl.HandleKey(c.key), c.taken) << c.key;
    // Backspace edits the code; Escape drops it; Enter gives the letters as typed.
    Type("gann");
    // "gann" loses its last letter and is still composing, so no event is raised.
    EXPECT_TRUE(m_ctrl.HandleKey(vk::Back));
    EXPECT_EQ(m_ctrl.Composer().Code(), "gan");
    EXPECT_TRUE(m_ctrl.HandleKey(vk::Escape));
    EXPECT_FALSE(m_ctrl.Composer().Active());
    Type("qq");
    EXPECT_TRUE(m_ctrl.HandleKey(vk::Return));
    // Escape gives done; Enter then gives the typed code as a word, then done.
    EXPECT_EQ(m_events, (QStringList{"done", "word qq", "done"}));
}

TEST_F(PlinthosTest, PagesOfNine)
{
    Type("x");
    EXPECT_EQ(m_ctrl.Composer().PageCount(), 2);
    EXPECT_EQ(m_ctrl.Composer().PageCandidates().size(), 9);
    EXPECT_TRUE(m_ctrl.HandleKey(vk::OemPlus));
    EXPECT_EQ(m_ctrl.Composer().PageCandidates().size(), 3);
    // Key 5 is index 4, past the three words of the second page.
    EXPECT_TRUE(m_ctrl.HandleKey(vk::Digit0 + 5));  // past the page's end: nothing
    EXPECT_TRUE(m_events.isEmpty());
    // Numpad 2 is index 1 on page 1, overall index 10: the eleventh word.
    EXPECT_TRUE(m_ctrl.HandleKey(vk::Numpad0 + 2));
    EXPECT_EQ(m_events.first(), "word " + QString(QChar(0x4E00 + 10)));
}

TEST_F(PlinthosTest, DetachStopsKeyHandling)
{
    Type("ga");
    m_ctrl.Detach();
    EXPECT_FALSE(m_ctrl.Popup().isVisible());
    // After Detach, keys are refused until a box is attached again.
    EXPECT_FALSE(m_ctrl.HandleKey(vk::LetterA));
    EXPECT_FALSE(m_ctrl.Composer().Active());
    EXPECT_TRUE(m_events.isEmpty());
    // The same handle attaches again after Detach.
    EXPECT_TRUE(m_ctrl.AttachWindow(static_cast<std::int32_t>(m_handle)));
    EXPECT_TRUE(m_ctrl.HandleKey(vk::LetterA));

    // A handle whose box is gone names nothing.
    auto gone = std::make_unique<QLineEdit>();
    const platform::Handle stale = RegisterWindowHandle(gone.get());
    gone.reset();
    // The handle was registered, but its widget is deleted; 12345 was never registered.
    EXPECT_FALSE(m_ctrl.AttachWindow(static_cast<std::int32_t>(stale)));
    EXPECT_FALSE(m_ctrl.AttachWindow(12345));
    // 0 serves the control's own window.
    EXPECT_TRUE(m_ctrl.AttachWindow(0));
    EXPECT_EQ(m_ctrl.Attached(), &m_ctrl);
    EXPECT_TRUE(Type("zheng"));
    ReleaseWindowHandle(stale);
}

TEST_F(PlinthosTest, DamagedDictionariesAreRefusedAndTheOldOnesStay)
{
    int damaged = 0;
    // Each damaged file is loaded with the other file intact, so the damage alone makes the load
    // fail.
    for (const char* name : {"py.dat", "lx.dat"}) {
        auto files = report_files::MakeBadFiles(m_root / name, m_root / (std::string("bad-") + name));
        ASSERT_GE(files.size(), 8u);
        for (const auto& [path, damage] : files) {
            const bool codes = std::string(name) == "py.dat";
            EXPECT_FALSE(m_ctrl.LoadDictionary(Q("拼音"), codes ? P(path) : P(m_root / "py.dat"),
                                               codes ? P(m_root / "lx.dat") : P(path)))
                << name << " " << damage;
            ++damaged;
        }
    }
    // Each set is asserted to have at least 8 files, and the total must exceed 16.
    EXPECT_GT(damaged, 16);
    // Codes that are not lowercase letters are refused too.
    ASSERT_TRUE(CodeDictionary::Write(m_root / "upper.dat", {{"GAN", Q("肝")}}).ok());
    // The pairs read, but "GAN" fails the code rule, so the whole file is refused.
    EXPECT_FALSE(m_ctrl.LoadDictionary(Q("拼音"), P(m_root / "upper.dat"), P(m_root / "lx.dat")));
    Type("gan");
    // After every refusal the first dictionary still serves: gan's first word in file order.
    EXPECT_EQ(m_ctrl.Composer().PageCandidates().first(), Q("肝"));
}

TEST_F(PlinthosTest, DemoDictionariesServePinyinAndWubi)
{
    QProcess script;
    // The script comes from REPORT_DEMO_SCRIPT and writes the demo data under the temporary
    // folder; the test waits up to 30 seconds for it.
    script.start("/usr/bin/python3", {qEnvironmentVariable("REPORT_DEMO_SCRIPT"), P(m_root / "data")});
    ASSERT_TRUE(script.waitForFinished(30000));
    ASSERT_EQ(script.exitCode(), 0);
    const fs::path input = m_root / "data" / "input";
    ASSERT_TRUE(m_ctrl.LoadDictionary(Q("拼音"), P(input / "wb98.dat"), P(input / "lx.dat")));
    Type("ghap");
    EXPECT_EQ(m_ctrl.Composer().PageCandidates().first(), Q("正常"));
    m_ctrl.HandleKey(vk::Escape);
    ASSERT_TRUE(m_ctrl.LoadDictionary(Q("拼音"), P(input / "py.dat"), P(input / "lx.dat")));
    Type("weijian");
    // Space chooses the first word for the code, and the popup then shows that word's followers
    // from the demo association file.
    m_ctrl.HandleKey(vk::Space);
    EXPECT_EQ(m_ctrl.Popup().Candidates(), (QStringList{Q("异常"), Q("明显")}));
}

TEST(WindowsKeys, FromQt)
{
    struct Case {
        int qt;
        Qt::KeyboardModifiers modifiers;
        int vk;
    };
    // Shift does not change a letter's code, and the keypad modifier turns 5 into a different
    // code. Enter and Return share one code, and F1 expects 0.
    const Case cases[] = {{Qt::Key_A, {}, 0x41},           {Qt::Key_Z, Qt::ShiftModifier, 0x5A},
                          {Qt::Key_5, {}, 0x35},           {Qt::Key_5, Qt::KeypadModifier, 0x65},
                          {Qt::Key_Backspace, {}, 0x08},   {Qt::Key_Delete, {}, 0x2E},
                          {Qt::Key_Enter, {}, 0x0D},       {Qt::Key_Return, {}, 0x0D},
                          {Qt::Key_Equal, {}, 0xBB},       {Qt::Key_Minus, {}, 0xBD},
                          {Qt::Key_PageDown, {}, 0x22},    {Qt::Key_F1, {}, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(WindowsKeyFromQt(c.qt, c.modifiers), c.vk) << c.qt;
}

}  // namespace
