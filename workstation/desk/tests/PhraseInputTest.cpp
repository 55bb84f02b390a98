// Phrase input with a recording input-method control and recording boxes: the
// method chosen decides whether the control is called at all, keys lock the box
// exactly when taken, Delete unlocks, words land in the box of the page shown.
#include "workstation/core/WorkstationState.h"
#include "workstation/desk/PhraseInput.h"
#include "workstation/desk/ReportDesk.h"
#include "workstation/desk/testing/RecordingDeskLink.h"
#include "workstation/desk/testing/RecordingDeskView.h"
#include "workstation/testing/CallLog.h"
#include "workstation/testing/RecordingMainWindowFace.h"

#include "platform/paths/ProgramFolder.h"

#include <gtest/gtest.h>

namespace {

// Records every call in a log. HandleKey answers with m_take, so each test decides whether the
// control takes a key.
class RecordingPhraseInput : public IPhraseInput, public CallLog {
public:
    bool LoadDictionary(const QString& title, const QString& dictionary, const QString& association) override
    {
        // Only the last two path segments are logged, for example "input/py.dat", so the expected
        // calls do not depend on the program folder the fixture sets.
        Add("LoadDictionary", title, dictionary.section(QLatin1Char('/'), -2), association.section(QLatin1Char('/'), -2));
        return true;
    }
    bool AttachWindow(std::int32_t window) override { Add("AttachWindow", int(window)); return true; }
    bool HandleKey(std::int32_t key) override { Add("HandleKey", int(key)); return m_take; }
    void Detach() override { Add("Detach"); }
    bool m_take = true;
};

class RecordingBoxes : public IPhraseBoxes, public CallLog {
public:
    // Section maps to 101 and every other box to 104. The tests read the attached box from these
    // numbers in the AttachWindow entries.
    std::int32_t WindowHandle(PhraseBox box) override { return box == PhraseBox::Section ? 101 : 104; }
    void ReplaceSelection(PhraseBox box, const QString& text) override
    {
        Add("ReplaceSelection", box == PhraseBox::Section ? "Text1" : "Text4", text);
    }
    void Focus(PhraseBox box) override { Add("Focus", box == PhraseBox::Section ? "Text1" : "Text4"); }
    // The same flag answers for every box. It starts false, so InputDone on page 2 gives no focus
    // until the test sets it.
    bool Visible(PhraseBox) const override { return m_editorVisible; }
    bool m_editorVisible = false;
};

struct PhraseFixture : ::testing::Test {
    // Each test starts with a known program folder. The destructor clears it again, so later tests
    // do not inherit it.
    PhraseFixture() { platform::SetProgramFolder(std::filesystem::path("/opt/quorvel")); }
    ~PhraseFixture() override { platform::SetProgramFolder(std::nullopt); }
    WorkstationState state;
    RecordingMainWindowFace face;
    RecordingDeskView view{face};
    RecordingDeskLink link;
    // Members are built in declaration order. The desk needs state, face, view and link before it,
    // and phrase needs the desk, boxes and control, so moving these lines would hand them unbuilt
    // objects.
    ReportDesk desk{state, face, view, link, HostedControls{}};
    RecordingBoxes boxes;
    RecordingPhraseInput control;
    PhraseInput phrase{state, desk, boxes, &control};
    // WordChosen and InputDone follow this Write-side page. Page 1 sends words to Text1 and page 2
    // sends them to Text4.
    void ShowPage(int page) { desk.Pages().Of(RecordPages::Side::Write).page = page; }
};

}  // namespace

TEST_F(PhraseFixture, WithoutAMethodTheControlIsNeverCalled)
{
    control.m_take = true;
    phrase.OptionClicked(1);
    EXPECT_TRUE(phrase.KeyPressed(PhraseBox::Section, 'G'));
    EXPECT_TRUE(phrase.Locked(PhraseBox::Section));
    // Clearing here limits the final check to the calls made after method 0 is chosen.
    control.ClearCalls();
    phrase.OptionClicked(0);
    EXPECT_FALSE(phrase.Locked(PhraseBox::Section));  // "不使用" unlocks what the control left locked
    phrase.FocusGained(PhraseBox::Section);
    EXPECT_FALSE(phrase.KeyPressed(PhraseBox::Section, 'G'));
    phrase.SectionChanged();
    phrase.FocusLost(PhraseBox::Editor);
    phrase.WordChosen(QStringLiteral("肝"));
    EXPECT_TRUE(control.Calls().isEmpty());
    EXPECT_TRUE(boxes.Calls().isEmpty());
}

TEST_F(PhraseFixture, FocusLoadsTheMethodsDictionaryAndAttachesTheBox)
{
    const struct {
        int method;
        const char* dictionary;
    } cases[] = {{1, "input/py.dat"}, {2, "input/wb98.dat"}};
    for (const auto& c : cases) {
        control.ClearCalls();
        state.InputMethodIndex = c.method;
        phrase.FocusGained(PhraseBox::Editor);
        phrase.SectionChanged();
        phrase.FocusLost(PhraseBox::Editor);
        // The expected order traces the calls. Focus on the editor loads the dictionary and
        // attaches 104, SectionChanged attaches 101, and FocusLost detaches.
        EXPECT_EQ(control.Calls(), (QStringList{QStringLiteral("LoadDictionary(拼音,%1,input/lx.dat)").arg(
                                                    QString::fromLatin1(c.dictionary)),
                                                QStringLiteral("AttachWindow(104)"), QStringLiteral("AttachWindow(101)"),
                                                QStringLiteral("Detach()")}));
    }
}

TEST_F(PhraseFixture, KeysLockExactlyWhenTakenAndDeleteAlwaysUnlocks)
{
    state.InputMethodIndex = 2;
    control.m_take = true;
    EXPECT_TRUE(phrase.KeyPressed(PhraseBox::Editor, 'A'));
    EXPECT_TRUE(phrase.Locked(PhraseBox::Editor));
    // Delete returns false and clears the lock. It is not passed to the control, which is why the
    // log has no third HandleKey entry.
    EXPECT_FALSE(phrase.KeyPressed(PhraseBox::Editor, PhraseInput::kDeleteKey));
    EXPECT_FALSE(phrase.Locked(PhraseBox::Editor));
    control.m_take = false;
    EXPECT_FALSE(phrase.KeyPressed(PhraseBox::Editor, 'B'));
    EXPECT_FALSE(phrase.Locked(PhraseBox::Editor));
    // 65 and 66 are the character codes of 'A' and 'B'.
    EXPECT_EQ(control.Calls(), (QStringList{QStringLiteral("HandleKey(65)"), QStringLiteral("HandleKey(66)")}));
}

TEST_F(PhraseFixture, WordsAndTheEndOfAnInputGoToTheBoxOfThePageShown)
{
    state.InputMethodIndex = 1;
    ShowPage(1);
    phrase.WordChosen(QStringLiteral("肝脏"));
    phrase.InputDone();
    ShowPage(2);
    phrase.WordChosen(QStringLiteral("阳性"));
    // On page 1 InputDone focused Text1 even though Visible reported false. Here the Text4 focus
    // waits for the next call.
    phrase.InputDone();  // the editor is hidden: no focus
    boxes.m_editorVisible = true;
    phrase.InputDone();
    EXPECT_EQ(boxes.Calls(), (QStringList{QStringLiteral("ReplaceSelection(Text1,肝脏)"), QStringLiteral("Focus(Text1)"),
                                          QStringLiteral("ReplaceSelection(Text4,阳性)"), QStringLiteral("Focus(Text4)")}));
    // Choosing a method on the section page gives Text1 the focus.
    boxes.ClearCalls();
    ShowPage(1);
    phrase.OptionClicked(2);
    EXPECT_EQ(boxes.Calls(), QStringList{QStringLiteral("Focus(Text1)")});
    // OptionClicked stores the chosen index in the shared state.
    EXPECT_EQ(state.InputMethodIndex, 2);
}
