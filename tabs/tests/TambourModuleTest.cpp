/*
 * Tests the module that serves both tab controls. It registers in a platform::ClassRegistry, and
 * both controls can be created by ProgID with their dispatch IDs and event IDs. Each control's
 * AboutBox shows its name through a recorded message box. Registration writes the class, ProgID
 * and property-page entries into a SettingsStore, and unregistration removes them again.
 */
#include "tabs/TambourModule.h"

#include "tabs/CPageLableCtrl.h"
#include "tabs/CStudyPageLableCtrl.h"

#include "platform/automation/ClassRegistry.h"
#include "platform/loop/RecordingMessageBox.h"
#include "platform/settings/SettingsStore.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The second ProgID is all lower case, so the lookup is expected to ignore case.
TEST(TambourModule, BothControlsAreCreatedByProgIdWithTheirTables)
{
    platform::ClassRegistry registry;
    // AddModule must accept the module before any class can be created from it.
    ASSERT_TRUE(registry.AddModule(TambourModule()));
    // Each case pairs a ProgID with the CLSID constant it must map to, the members expected at
    // each dispatch ID and the events expected at each event ID.
    struct Case {
        const char* progId;
        const char* clsid;
        std::vector<std::pair<platform::DispId, const char*>> members;
        std::vector<std::pair<platform::DispId, const char*>> events;
    } cases[] = {
        {"TAMBOUR.PageLableCtrl.1", tambour::kPageLableClsid,
         {{1, "totle"}, {2, "pos"}, {3, "select"}, {-552, "AboutBox"}},
         {{1, "CurrentPage"}}},
        {"tambour.studypagelablectrl.1", tambour::kStudyPageLableClsid,
         {{1, "selectflags"}, {2, "CreatePage"}, {3, "InsertPage"}, {4, "SetParamString"}, {5, "SetParamLong"},
          {6, "SetParamDouble"}, {7, "SetStudy"}, {8, "GetParamLong"}, {9, "GetParamDouble"},
          {10, "GetParamString"}, {11, "GetPageCount"}, {12, "FindStudy"}, {13, "CloseStudy"}, {14, "IsImage"},
          {15, "SaveModify"}, {16, "GetSeries"}, {17, "GetStudy"}, {18, "GetStudyInfo"}, {19, "ClosePage"},
          {20, "DeletePicture"}, {21, "DeleteSeries"}, {22, "SelectPage"}, {-552, "AboutBox"}},
         {{1, "CurrentStudy"}, {2, "CreateStudy"}, {3, "CloseStudy"}, {4, "SaveModify"}, {5, "GetSeries"},
          {6, "EvenInfo"}}},
    };
    // The control is declared inside the loop body, so each one is destroyed before the next case
    // creates its own.
    for (const Case& c : cases) {
        std::string error;
        std::unique_ptr<platform::IDispatchObject> control = registry.CreateByProgId(QString::fromLatin1(c.progId), &error);
        ASSERT_TRUE(control) << error;
        // The CLSID constants are strings, so they are parsed before being compared with the GUID
        // the registry gives.
        EXPECT_EQ(registry.ClsidFromProgId(QString::fromLatin1(c.progId)), platform::Guid::Parse(QString::fromLatin1(c.clsid)));
        EXPECT_NE(control->Widget(), nullptr);
        for (const auto& [id, name] : c.members)
            EXPECT_EQ(control->GetIDsOfNames(QString::fromLatin1(name)), id) << name;
        for (const auto& [id, name] : c.events)
            EXPECT_EQ(control->Events().Events().FindId(QString::fromLatin1(name)), id) << name;
        // Only the control of this iteration is alive here, so the module counts exactly one
        // object.
        EXPECT_EQ(TambourModule().LiveObjects(), 1);
    }
    // After the loop every control is gone, so the module may be unloaded.
    EXPECT_TRUE(TambourModule().CanUnloadNow());
}

TEST(TambourModule, AboutBoxesNameTheControls)
{
    // While the ScopedMessageBox lives, ShowMessage-style calls are recorded in box instead of
    // being shown, in the order they were made.
    platform::RecordingMessageBox box;
    platform::ScopedMessageBox scoped(box);
    CPageLableCtrl page;
    CStudyPageLableCtrl study;
    // kDispIdAboutBox is the -552 member both dispatch tables list as AboutBox.
    ASSERT_TRUE(page.Call(platform::kDispIdAboutBox).ok());
    ASSERT_TRUE(study.Call(platform::kDispIdAboutBox).ok());
    const auto shown = box.Boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, QStringLiteral("About 图象页标签"));
    EXPECT_EQ(shown[0].text, QStringLiteral("图象页标签, Version 1.0"));
    EXPECT_EQ(shown[1].caption, QStringLiteral("About 检查页标签"));
    EXPECT_EQ(shown[1].text, QStringLiteral("检查页标签, Version 1.0"));
}

TEST(TambourModule, RegistrationWritesAndRemovesTheControlsEntries)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The store is rooted in a temporary folder that is removed with dir, so registration touches
    // nothing outside the test.
    platform::SettingsStore store(dir.path().toStdString());
    ASSERT_TRUE(RegisterTambour(store).ok());
    const std::string study = std::string("Software\\Classes\\CLSID\\") + tambour::kStudyPageLableClsid;
    const std::string page = std::string("Software\\Classes\\CLSID\\") + tambour::kPageLableClsid;
    EXPECT_EQ(store.ReadString(study, "TypeName"), std::string("检查页标签"));
    EXPECT_EQ(store.ReadString(page, "TypeName"), std::string("图象页标签"));
    EXPECT_EQ(store.ReadString(study, "ToolboxBitmap"), std::string("2"));
    EXPECT_EQ(store.ReadString(page, "ToolboxBitmap"), std::string("1"));
    EXPECT_EQ(store.ReadString(study, "ThreadingModel"), std::string("Apartment"));
    EXPECT_EQ(store.ReadString(study, "PropertyPage"), std::string(tambour::kStudyPropPage));
    // The property page gets its own CLSID key with a ProgID value.
    EXPECT_EQ(store.ReadString(std::string("Software\\Classes\\CLSID\\") + tambour::kPageLablePropPage, "ProgID"),
              std::string("TAMBOUR.PageLablePropPage.1"));
    // The ProgID key maps back to the study control's CLSID; the ProgID here is in mixed case.
    EXPECT_EQ(store.ReadString("Software\\Classes\\TAMBOUR.StudyPageLableCtrl.1", "CLSID"),
              std::string(tambour::kStudyPageLableClsid));
    // After unregistering, reads of both a control's entry and a property page's entry come back
    // empty.
    ASSERT_TRUE(UnregisterTambour(store).ok());
    EXPECT_FALSE(store.ReadString(study, "TypeName"));
    EXPECT_FALSE(store.ReadString(std::string("Software\\Classes\\CLSID\\") + tambour::kStudyPropPage, "ProgID"));
}

}  // namespace
