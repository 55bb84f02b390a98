// The reporting workstation Quorvel.
//
// Settings (environment):
//   PROGRAM_FOLDER      the program folder (its "data/" holds formats, templates, dictionaries)
//   LOCAL_PEER_PORT     the local peer's port, 31028 unless set (the same setting as the peer's)
//   QUORVEL_LOGIN_FILE  a credentials file (user line, password line; mode 600, the user's
//                       own): the splash box closes by itself and the login box is
//                       confirmed with them once the user list arrives
#include "workstation/forms/CMainWindow.h"
#include "workstation/core/HostedControls.h"
#include "workstation/LoginFile.h"
#include "workstation/core/MainWindowLogic.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/assembly/CaptureAssembly.h"
#include "workstation/assembly/CaptureControls.h"
#include "workstation/assembly/PanelAssembly.h"
#include "workstation/assembly/PanelControls.h"
#include "workstation/desk/DeskAssembly.h"
#include "workstation/library/CAddTitleDlg.h"
#include "workstation/library/LibraryAssembly.h"
#include "workstation/library/LibraryControls.h"
#include "workstation/designer/DesignerAssembly.h"
#include "workstation/designer/FormatControls.h"
#include "workstation/forms/CSplashForm.h"
#include "workstation/forms/ChineseQtTexts.h"
#include "workstation/forms/FileDialogDates.h"
#include "workstation/panels/TabSwitch.h"
#include "workstation/template_editor/TemplateEditorOpener.h"

#include "common/report_controls/ILarderCtrl.h"
#include "platform/automation/CreateControl.h"
#include "message_link/CCorvinaCtrl.h"

#include <QtCore/QTimer>
#include <QtCore/QTranslator>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setQuitOnLastWindowClosed(false);  // the main window's unload ends the program
    // Qt's own texts (message box buttons, the file and folder dialogs) in the
    // program's language: Qt's Chinese translation where it is installed, the
    // system's own words over it (the translator installed last is asked first).
    QTranslator qtOwnTexts;
    if (LoadQtOwnChinese(qtOwnTexts))
        QApplication::installTranslator(&qtOwnTexts);
    else
        std::fprintf(stderr, "Quorvel: Qt's Chinese translation is not installed; Qt's own texts stay in English\n");
    ChineseQtTexts qtTexts;
    QApplication::installTranslator(&qtTexts);
    // The file dialogs' dates as the system writes them, in a column that shows them whole.
    FileDialogDates fileDialogDates;
    app.installEventFilter(&fileDialogDates);

    WorkstationState state;
    CCorvinaCtrl link;
    link.hide();
    // The hosted controls of the later panels join here as their adapters come.
    HostedControls controls;
    // The record control Larder1, created by its ProgID as the other outside controls are.
    std::unique_ptr<ILarderCtrl> larder = platform::CreateControl<ILarderCtrl>(LarderModule(), kLarderProgId);
    controls.record = larder.get();
    PanelControls panelControls(controls);  // view control, study tabs, thumbnails, page strips
    LibraryControls libraryControls(controls);  // the content viewer ReportContent1
    FormatControls formatControls(controls);  // the report document ReportFormat1
    CaptureControls captureControls(controls);  // the capture control Grapnel1
    CMainWindow window(state, link, controls);
    MainWindowLogic& logic = window.Logic();
    DeskAssembly desk(window, state, link, controls);
    PanelAssembly panels(window, state, link, panelControls);
    LibraryAssembly library(window, libraryControls, desk.Desk());  // the template library of tab 1
    DesignerAssembly designer(window, formatControls, panelControls.ReportPages(), desk.Desk(),
                              [&panels] { return panels.Tabs().FormatGroup(); });
    // "新建" opens the library's name dialog, which saves the new format into the designer's list.
    library.SetFormatList(designer.FormatList());
    designer.SetNameDialog([&library] { library.NameDialog().Open(4); });
    // "编辑模板" edits the shown template's code in the editor the window owns.
    TemplateEditorOpener templateEditor(*controls.reportContent, &window);
    library.SetTemplateEditor(&templateEditor);
    CaptureAssembly capture(window, state, panels, captureControls);  // tab 5, send, delete, exam sheet

    if (const char* port = std::getenv("LOCAL_PEER_PORT"); port && *port) {
        char* end = nullptr;
        const long value = std::strtol(port, &end, 10);
        if (*end != '\0' || value <= 0 || value > 65535) {
            std::fprintf(stderr, "Quorvel: LOCAL_PEER_PORT \"%s\" is no port number\n", port);
            return 2;
        }
        logic.SetLocalPeerPort(static_cast<std::int32_t>(value));
    }
    bool unattended = false;
    if (const char* file = std::getenv("QUORVEL_LOGIN_FILE"); file && *file) {
        QString reason;
        std::optional<LoginCredentials> credentials = ReadLoginFile(file, &reason);
        if (!credentials) {
            std::fprintf(stderr, "Quorvel: QUORVEL_LOGIN_FILE %s\n", reason.toUtf8().constData());
            return 2;
        }
        logic.SetAutoLogin(credentials->user, credentials->password);
        unattended = true;
    }

    logic.FormLoad();
    window.show();
    if (unattended)
        QTimer::singleShot(300, &window, [&window] {
            if (CSplashForm* splash = window.SplashForm())
                splash->Unload();
        });
    return app.exec();
}
