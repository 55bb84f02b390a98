#pragma once
// The format designer's dialogs behind IFormatDialogs: the font table editor and
// the region split (modal, over the main window), the variable chooser (modeless,
// owned by the main window, one at a time) and the name dialog for a new format,
// which is another module's and is reached through the newFormatName hook. Routes
// FontEntry rows to the font dialog while it loads and ItemListed names to the
// chooser while it is open. UI thread only.

#include "workstation/controls/IFormatDialogs.h"

#include <QtCore/QPointer>

#include <functional>

class CFontDlg;
class CSelectValueDlg;
class IFontChooser;
class IPropertyGrid;
class ILarderCtrl;
class IReportFormatControl;
class QWidget;

class FormatDialogs : public IFormatDialogs {
public:
    FormatDialogs(IReportFormatControl& format, ILarderCtrl& record, IPropertyGrid& grid, IFontChooser& fonts,
                  QWidget* owner);
    ~FormatDialogs() override;
    FormatDialogs(const FormatDialogs&) = delete;
    FormatDialogs& operator=(const FormatDialogs&) = delete;

    bool EditFonts(std::int32_t& modleFlags) override;
    void AddFontRow(const QString& name, std::int32_t size) override;
    void SplitRegion() override;
    void ChooseValue() override;
    bool ValueChooserOpen() const override;
    void AddValueName(const QString& name) override;
    void NewFormatName() override;
    void CloseModeless() override;

    // Set by the assembly: open the name dialog with oper_type 4, and close it.
    std::function<void()> newFormatName;
    std::function<void()> closeNameDialog;

    // The open dialogs, null when none (tests).
    CFontDlg* FontDialog() const { return m_fontDialog; }
    CSelectValueDlg* ValueChooser() const;

private:
    IReportFormatControl& m_format;
    ILarderCtrl& m_record;
    IPropertyGrid& m_grid;
    IFontChooser& m_fonts;
    QWidget* m_owner;
    CFontDlg* m_fontDialog = nullptr;
    QPointer<CSelectValueDlg> m_valueChooser;
};
