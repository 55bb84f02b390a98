/*
 * Checks the table from WorkstationFormServices against forms built here. Each listed form name
 * must build a widget with the listed object name, caption and named child controls, or be one of
 * the names tested elsewhere. The final count check also requires every factory's form to appear
 * in the table. kMembers makes the build fail if a member the main window calls is renamed or
 * removed.
 */
#include "workstation/palette/CDeleteForm.h"
#include "workstation/palette/CExamForm.h"
#include "workstation/palette/CLayoutForm.h"
#include "workstation/palette/CPresetPage.h"
#include "workstation/palette/CSendForm.h"
#include "workstation/palette/CToolPaletteForm.h"
#include "workstation/palette/FormServices.h"
#include "workstation/palette/PresetTabLogic.h"
#include "workstation/palette/testing/FileParamFiles.h"
#include "workstation/palette/testing/RecordingExamCapture.h"
#include "workstation/palette/testing/RecordingPaletteHost.h"
#include "workstation/palette/testing/RecordingPaletteViewer.h"

#include "workstation/core/WorkstationState.h"
#include "workstation/forms/CLoginForm.h"
#include "workstation/panels/testing/RecordingPanelFace.h"
#include "workstation/panels/testing/RecordingPanelLink.h"
#include "workstation/testing/RecordingStudyTabs.h"
#include "workstation/testing/RecordingThumbnailStrip.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace {

// The public members the main window calls, named once here so a rename breaks
// the build: the palette's procedures and variables, the chooser's Add, the exam
// sheet's fill-ins and shared flags, the send dialog's study UID and host lists.
[[maybe_unused]] constexpr auto kMembers = std::make_tuple(
    &CToolPaletteForm::SetupButtonStatus, &CToolPaletteForm::CurrButtonStatus, &ToolPaletteLogic::Option2_Click,
    &ToolPaletteLogic::Toolbar1Click, &ToolPaletteLogic::Toolbar2Click, &ToolPaletteLogic::Toolbar4Click,
    &ToolPaletteLogic::ButtonIndex, &LayoutChooserLogic::Add, &PresetTabLogic::AddPreset, &ExamSheetLogic::FillText,
    &ExamSheetLogic::FillSeries, &ExamSheetLogic::FillCompression, &SendDialogLogic::send_studyuid,
    &SendDialogLogic::AddRow, &SendDialogLogic::SetSubItem, &WorkstationState::menubar_flags,
    &WorkstationState::ExamSheetOpen, &WorkstationState::SendDialogOpen, &WorkstationState::InputMethodIndex,
    &WorkstationState::EvenOpterFlags, &WorkstationState::LoginDevice, &WorkstationState::LoginUserName);

// Holds every fake a form may be given; the test creates World before the form, so the form is
// destroyed first.
struct World {
    WorkstationState state;
    RecordingPaletteHost host;
    RecordingPaletteViewer viewer;
    FileParamFiles files;
    RecordingExamCapture capture;
    RecordingPanelLink link;
    RecordingThumbnailStrip thumbnails;
    RecordingStudyTabs studyTabs;
    RecordingPanelFace panelFace;
    // Filled only by the "menubar" factory, for the preset page it adds.
    std::unique_ptr<PresetTabLogic> presets;
};

using Factory = std::function<std::unique_ptr<QWidget>(World&)>;

// Maps each form's object name to a factory that builds it with no parent, from the fakes in
// World.
std::map<std::string, Factory> BuiltForms()
{
    return {
        {"login", [](World&) { return std::make_unique<CLoginForm>(nullptr); }},
        {"menubar",
         [](World& w) {
             auto form = std::make_unique<CToolPaletteForm>(w.state, w.host, w.viewer, nullptr);
             // Stored in World rather than in a local, so it lasts as long as the form.
             w.presets = std::make_unique<PresetTabLogic>(w.state, w.viewer, w.files, "/prog");
             // Page 2 gets a preset page built on that logic, so its controls can be looked up
             // like the rest.
             form->SetPage(2, new CPresetPage(*w.presets));
             return form;
         }},
        {"frmLayout1",
         [](World& w) { return std::make_unique<CLayoutForm>(w.state, w.viewer, w.files, "/prog", nullptr); }},
        {"frmExam",
         [](World& w) {
             return std::make_unique<CExamForm>(w.state, w.capture, w.capture, w.capture, "/prog", nullptr);
         }},
        {"frmSend", [](World& w) { return std::make_unique<CSendForm>(w.state, w.link, nullptr); }},
        {"frmDeleteSelect",
         [](World& w) {
             return std::make_unique<CDeleteForm>(w.state, w.viewer, w.thumbnails, w.studyTabs, w.panelFace, w.link,
                                                  nullptr);
         }},
    };
}

// The splash box (a picture, no controls) is checked by the workstation's own form
// tests; the designer's and template library's dialogs belong to the report
// designer and are not part of this module.
const std::set<std::string> kElsewhere = {"frmSplash", "addtitledlg", "groupboxdlg", "fontdlg", "selectvalue",
                                          "editcontentdlg"};

TEST(FormServices, EveryListedFormOffersWhatTheMainWindowUses)
{
    const auto factories = BuiltForms();
    std::set<std::string> walked;
    // A form listed twice is checked twice but counted once in walked.
    for (const FormService& f : WorkstationFormServices()) {
        SCOPED_TRACE(f.form);
        const auto it = factories.find(f.form);
        if (it == factories.end()) {
            // A name with no factory passes only if kElsewhere lists it.
            EXPECT_TRUE(kElsewhere.count(f.form)) << "no form for " << f.form;
            continue;
        }
        // A fresh World for each form, so no fake's state leaks between forms.
        World w;
        std::unique_ptr<QWidget> form = it->second(w);
        EXPECT_EQ(form->objectName().toStdString(), f.form);
        EXPECT_EQ(form->windowTitle().toStdString(), f.caption);
        for (const char* control : f.controls)
            EXPECT_NE(form->findChild<QObject*>(QString::fromLatin1(control)), nullptr) << control;
        walked.insert(f.form);
    }
    // Catches a factory whose name is missing from the service table.
    EXPECT_EQ(walked.size(), factories.size());  // every built form is on the list
}

}  // namespace
