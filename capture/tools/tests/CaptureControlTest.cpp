// The capture control's members over a recording panel: the workstation's calling
// order, EvenParam's order, new studies and series, SaveSeries and the profile,
// the panel choice by device name, Clear and the files of captured frames.

#include "capture/tools/control/CGrapnelCtrl.h"
#include "capture/tools/records/CaptureLibrary.h"
#include "capture/tools/control/CGrapnelPropPage.h"
#include "capture/tools/control/GrapnelModule.h"
#include "platform/settings/SettingsStore.h"
#include "capture/tools/testing/RecordingCapturePanel.h"
#include "platform/loop/PumpingWait.h"
#include "platform/paths/ProgramFolder.h"
#include "platform/settings/ProfileFile.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace grapnel;

namespace {

// One EvenParam notification as the fixture keeps it: the code is args[0] read as I4 (-1 when it
// does not convert) and the text is args[1] read as a string ("" when it does not convert).
struct Fired {
    long code;
    QString text;
};

// Each test gets a temporary program folder, a panel factory that records device names, a fixed
// UID root and performer in the shared library config, and a control whose events are split into
// m_params and m_events.
class CaptureControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetProgramFolder(std::filesystem::path(m_dir.path().toStdString()));
        // SetPanelFactory hands back the factory it replaces, so TearDown can put it back. Each
        // CreateTools call appends its device name to m_devices and repoints m_panel at the newest
        // panel.
        m_previous = CGrapnelCtrl::SetPanelFactory([this](CGrapnelCtrl& control, const QString& device) {
            m_devices.push_back(device);
            m_panel = new RecordingCapturePanel(&control);
            return m_panel;
        });
        CaptureLibrary::Instance().config.uidRoot = "1.2.826.0.1.3680043.2.1125";
        CaptureLibrary::Instance().config.performer = "performer";
        m_control = std::make_unique<CGrapnelCtrl>();
        // Only kEvenParam keeps its arguments. Every other event is kept by id alone, which is all
        // that the tests check for them.
        m_control->Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
            if (id == CGrapnelCtrl::kEvenParam)
                m_params.push_back({args[0].ToI4().value_or(-1), args[1].ToBStr().value_or("")});
            else
                m_events.push_back(id);
        });
    }
    // The control goes first, while the factory and config it was built with are still set.
    // CaptureLibrary is a process-wide instance, so its config is emptied to keep it from carrying
    // into the next test.
    void TearDown() override
    {
        m_control.reset();
        CGrapnelCtrl::SetPanelFactory(m_previous);
        CaptureLibrary::Instance().config = {};
        platform::SetProgramFolder(std::nullopt);
    }
    // Every notice posted so far has been delivered.
    void Settle() { platform::PumpPast(std::chrono::milliseconds(0)); }
    // These are the first members of the notices on the newest panel only. It dereferences
    // m_panel, so it needs a CreateTools call first.
    std::vector<int> NoticeCodes() const
    {
        std::vector<int> codes;
        for (auto& n : m_panel->notices)
            codes.push_back(n.first);
        return codes;
    }

    QTemporaryDir m_dir;
    PanelFactory m_previous;
    RecordingCapturePanel* m_panel = nullptr;
    std::vector<QString> m_devices;
    std::unique_ptr<CGrapnelCtrl> m_control;
    std::vector<Fired> m_params;
    std::vector<platform::DispId> m_events;
};

}  // namespace

TEST_F(CaptureControlTest, WorkstationCallingOrderKeepsEveryField)
{
    ASSERT_TRUE(m_control->CreateTools("CT", 1));
    ASSERT_TRUE(m_control->ChangeMode(1));
    // Command 2498-i carries "field (48-i)". For example, i=0 sends 2498 "field 48" and i=25 sends
    // 2473 "field 23". EvenParam then reports command 2498-c under code c.
    for (long i = 0; i <= 25; ++i)
        m_control->PassCommand(2498 - i, QString("field %1").arg(48 - i));
    m_control->PassCommand(2499, "");
    Settle();
    // ChangeMode went at once (sent), the new study's notice was posted after code 4.
    EXPECT_EQ(NoticeCodes(), (std::vector<int>{6, 4, 3}));
    ASSERT_TRUE(m_control->EvenParam());
    std::vector<long> codes;
    for (const Fired& f : m_params)
        codes.push_back(f.code);
    // Code 7 (command 2491) is never reported, and codes 27 and 28 are absent too. After 26 the
    // list jumps to 29, then 900-903, and ends with 1024.
    std::vector<long> expected{0, 1, 2, 3, 4, 5, 6};
    for (long c = 8; c <= 26; ++c)
        expected.push_back(c);
    expected.insert(expected.end(), {29, 900, 901, 902, 903, 1024});
    EXPECT_EQ(codes, expected);
    for (const Fired& f : m_params) {
        // Code 26 is excluded by the bound, and code 7 is excluded because it never fires.
        if (f.code <= 25 && f.code != 7) {
            EXPECT_EQ(f.text, QString("field %1").arg(48 - f.code)) << f.code;
        }
    }
    // Index 25 holds code 26, because the missing code 7 shifts every later code down one place.
    // Index 26 is code 29, and the last entry is code 1024.
    EXPECT_EQ(m_params[25].text, CaptureLibrary::Instance().study.Get(StudyField::StudyDate));
    EXPECT_EQ(m_params[26].text, "performer");
    EXPECT_EQ(m_params.back().text, CaptureLibrary::Instance().series[0]->seriesUid);
}

// Without CreateTools there is no panel: EvenParam still returns true but fires nothing. Command
// 2497 still reaches the study, and the later 2491 and unknown 1234 leave PatientId as "P1".
TEST_F(CaptureControlTest, EvenParamWithoutPanelFiresNothing)
{
    m_control->PassCommand(2497, "P1");
    EXPECT_TRUE(m_control->EvenParam());
    EXPECT_TRUE(m_params.empty());
    m_control->PassCommand(2491, "ignored");
    m_control->PassCommand(1234, "ignored");
    EXPECT_EQ(CaptureLibrary::Instance().study.Get(StudyField::PatientId), "P1");
}

TEST_F(CaptureControlTest, StudiesAndSeriesCountTheirUids)
{
    ASSERT_TRUE(m_control->CreateTools("CT", 1));
    CaptureLibrary& library = CaptureLibrary::Instance();
    m_control->PassCommand(2499, "");
    const QString first = library.study.Get(StudyField::StudyInstanceUid);
    m_control->PassCommand(2499, "");
    const QString second = library.study.Get(StudyField::StudyInstanceUid);
    ASSERT_NE(first, second);
    // A study UID and its first series' UID between them.
    EXPECT_EQ(second.section('.', -1).toLong() - first.section('.', -1).toLong(), 2);
    // The second-to-last UID component tells a study ("1") apart from a series ("2"). A new
    // study's first series starts with number "0" and instance counter "0".
    EXPECT_EQ(second.section('.', -2, -2), "1");
    EXPECT_EQ(library.series.back()->seriesNumber, "0");
    EXPECT_EQ(library.series.back()->instanceCounter, "0");
    EXPECT_EQ(library.series.back()->seriesUid.section('.', -2, -2), "2");
    m_params.clear();
    m_control->AddSeries();
    EXPECT_EQ(library.series.back()->seriesNumber, "1");
    // AddSeries fires one EvenParam for each series the library now holds.
    ASSERT_EQ(m_params.size(), library.series.size());
    m_params.clear();
    m_control->GetSeries(0);
    // GetSeries(0) fires six parameters, starting with code 1500, and the fifth is the series
    // number. It also makes series 0 current.
    ASSERT_EQ(m_params.size(), 6u);
    EXPECT_EQ(m_params[0].code, 1500);
    EXPECT_EQ(m_params[4].text, library.series[0]->seriesNumber);
    EXPECT_EQ(library.currentSeries, 0);
    m_params.clear();
    // An index past the end still returns true but fires nothing.
    EXPECT_TRUE(m_control->GetSeries(99));
    EXPECT_TRUE(m_params.empty());
}

TEST_F(CaptureControlTest, RefusedUidRootStartsNoStudy)
{
    ASSERT_TRUE(m_control->CreateTools("CT", 1));
    CaptureLibrary& library = CaptureLibrary::Instance();
    // Clear removes the study that CreateTools may have left, so an empty UID here can only come
    // from the refused root.
    m_control->Clear();
    // Each root is refused: one has a non-numeric component, one has path segments, and one is 60
    // digits long. No study UID and no series may result.
    for (const std::string& root : {std::string("1.2.x"), std::string("../../etc"), std::string(60, '1')}) {
        library.config.uidRoot = QString::fromStdString(root);
        m_control->PassCommand(2499, "");
        EXPECT_TRUE(library.study.Get(StudyField::StudyInstanceUid).isEmpty()) << root;
        EXPECT_TRUE(library.series.empty());
    }
}

TEST_F(CaptureControlTest, SaveSeriesWritesTheProfileOnlyForAnotherSyntax)
{
    ASSERT_TRUE(m_control->CreateTools("CT", 1));
    // With no study there is no current series, so SaveSeries fails.
    EXPECT_FALSE(m_control->SaveSeries("", "no series"));
    m_control->PassCommand(2499, "");
    const auto profile = CaptureLibrary::ProfilePath();
    // An empty syntax or the default one writes no profile. Only a different syntax writes
    // TransferSyntaxUID under CAMEAR and sets the current series's syntax and description.
    EXPECT_TRUE(m_control->SaveSeries("", "description"));
    EXPECT_FALSE(std::filesystem::exists(profile));
    EXPECT_TRUE(m_control->SaveSeries("1.2.840.10008.1.2", "same"));
    EXPECT_FALSE(std::filesystem::exists(profile));
    EXPECT_TRUE(m_control->SaveSeries("1.2.840.10008.1.2.4.50", "jpeg"));
    EXPECT_EQ(platform::GetPrivateProfileString("CAMEAR", "TransferSyntaxUID", "", profile), "1.2.840.10008.1.2.4.50");
    EXPECT_EQ(CaptureLibrary::Instance().CurrentSeries()->transferSyntax, "1.2.840.10008.1.2.4.50");
    EXPECT_EQ(CaptureLibrary::Instance().CurrentSeries()->description, "jpeg");
    // New series keep the default read when the library started.
    m_control->AddSeries();
    EXPECT_EQ(CaptureLibrary::Instance().CurrentSeries()->transferSyntax, "1.2.840.10008.1.2");
}

TEST_F(CaptureControlTest, APostedNoticeReachesOnlyThePanelItWasPostedFor)
{
    ASSERT_TRUE(m_control->CreateTools("CT", 1));
    RecordingCapturePanel* first = m_panel;
    // This notice is posted for the first panel. Retiring that panel must stop delivery, so the
    // second panel receives nothing until its own SaveStudy.
    m_control->SaveStudy();
    ASSERT_TRUE(m_control->CreateTools("CT", 1));
    EXPECT_TRUE(first->retired);
    Settle();
    EXPECT_TRUE(m_panel->notices.empty());
    m_control->SaveStudy();
    Settle();
    EXPECT_EQ(NoticeCodes(), std::vector<int>{7});
}

TEST_F(CaptureControlTest, ClearDeletesFramesFilesAndCloseToolsDropsThePanel)
{
    ASSERT_TRUE(m_control->CreateTools("XRA", 1));
    ASSERT_TRUE(m_control->CreateTools("xra", 1));
    ASSERT_TRUE(m_control->CreateTools("", 1));
    // The factory sees each name exactly as passed, letter case included. The library keeps the
    // last non-empty one.
    EXPECT_EQ(m_devices, (std::vector<QString>{"XRA", "xra", ""}));
    EXPECT_EQ(CaptureLibrary::Instance().deviceName, "xra");  // the empty name is not remembered
    m_control->PassCommand(2499, "");
    const std::string file = m_dir.filePath("frame").toStdString();
    std::ofstream(file) << "x";
    // A hand-made frame whose file exists on disk, so the test can show that Clear deletes the
    // files of captured frames.
    auto* frame = new CapturedFrame;
    frame->fileName = QString::fromStdString(file);
    CaptureLibrary::Instance().CurrentSeries()->firstFrame = frame;
    m_panel->notices.clear();
    m_control->Clear();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(NoticeCodes(), (std::vector<int>{4, 6}));
    EXPECT_TRUE(CaptureLibrary::Instance().series.empty());
    // After CloseTools there is no panel, so AllocFrame returns 0 and SetDIB fails.
    EXPECT_TRUE(m_control->CloseTools());
    EXPECT_EQ(m_control->Panel(), nullptr);
    EXPECT_EQ(m_control->AllocFrame(4), 0);
    EXPECT_FALSE(m_control->SetDIB(0, 1, 0));
}

TEST(GrapnelModule, RegistersTheControlWithItsStatusFlagsAndPropertyPage)
{
    QTemporaryDir dir;
    platform::SettingsStore store(dir.path().toStdString());
    // Registration writes into a store under a temporary folder, so each written key can be read
    // back and then checked as removed.
    ASSERT_TRUE(RegisterGrapnel(store).ok());
    const std::string key = std::string("Software\\Classes\\CLSID\\") + kGrapnelClsid;
    EXPECT_EQ(store.ReadString(key, "ProgID"), "GRAPNEL.GrapnelCtrl.1");
    EXPECT_EQ(store.ReadString(key, "MiscStatus"), std::to_string(0x20191));
    EXPECT_EQ(store.ReadString(key, "ThreadingModel"), "Apartment");
    EXPECT_EQ(store.ReadString(key, "PropertyPage"), "{709B59F2-414A-4511-9927-C33A95940AC9}");
    EXPECT_EQ(store.ReadString(std::string("Software\\Classes\\CLSID\\") + kGrapnelPropPage, "ProgID"),
              "GRAPNEL.GrapnelPropPage.1");
    auto control = GrapnelModule().Classes().at(0).create();
    ASSERT_NE(control, nullptr);
    // FindId resolves dispatch names to the ids the control's table assigns: enableflags is 4 and
    // SaveStudy is 14.
    EXPECT_EQ(control->Table().FindId(u"enableflags"), 4);
    EXPECT_EQ(control->Table().FindId(u"SaveStudy"), 14);
    CGrapnelPropPage page;
    EXPECT_EQ(page.windowTitle(), "General");
    ASSERT_TRUE(UnregisterGrapnel(store).ok());
    EXPECT_FALSE(store.KeyExists(key));
}
