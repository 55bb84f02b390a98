#pragma once
// The format designer put together in the workstation: the report document of
// FormatControls placed in the window's frame "ReportFormat1", the designer's Qt
// face over tab 2, the designer itself with the document's events, the page
// strip PageLable2's CurrentPage, and the record control's ItemListed (through
// the report desk, which hands it on while tab 2 shows) going to the variable
// chooser while it is open. It owns the designer's dialogs (font table, region
// split, variable chooser, over the main window; the name dialog is reached
// through SetNameDialog). Made after the window, the desk and the panels, gone
// before them; on destruction the events and the desk's hook are taken back.
// UI thread only.

#include "platform/automation/EventSource.h"

#include <QtCore/QString>

#include <functional>
#include <memory>

class CDesignerView;
class CMainWindow;
class CPageLableCtrl;
class FormatControls;
class FormatDesigner;
class FormatDialogs;
class IFormatDialogs;
class IFormatList;
class QtFontChooser;
class ReportDesk;

class DesignerAssembly {
public:
    // formatGroup: the current FormatGroup (the tab switch's).
    DesignerAssembly(CMainWindow& window, FormatControls& format, CPageLableCtrl& reportPages, ReportDesk& desk,
                     std::function<QString()> formatGroup);
    ~DesignerAssembly();
    DesignerAssembly(const DesignerAssembly&) = delete;
    DesignerAssembly& operator=(const DesignerAssembly&) = delete;

    FormatDesigner& Designer() { return *m_designer; }
    // The designer's format list, as the name dialog saves into it.
    IFormatList* FormatList();
    CDesignerView& View() { return *m_view; }
    // The dialogs made here (null without a record control).
    FormatDialogs* OwnDialogs() { return m_ownDialogs.get(); }
    // The designer's dialogs (its own unless replaced; null: none); the variable
    // chooser's names go to them.
    void SetDialogs(IFormatDialogs* dialogs);
    // What "新建" opens after the new format: the name dialog with oper_type 4.
    void SetNameDialog(std::function<void()> open);

private:
    FormatControls& m_format;
    CPageLableCtrl& m_reportPages;
    ReportDesk& m_desk;
    std::unique_ptr<CDesignerView> m_view;
    std::unique_ptr<FormatDesigner> m_designer;
    std::unique_ptr<QtFontChooser> m_fontChooser;
    std::unique_ptr<FormatDialogs> m_ownDialogs;
    IFormatDialogs* m_dialogs = nullptr;
    platform::SinkCookie m_pagesCookie = 0;
};
