/*
 * Creates the format designer's dialogs when asked. The font and split dialogs are modal locals
 * that live only for their exec; m_fontDialog points at the font dialog only during that time, so
 * AddFontRow can route FontEntry rows to it. The chooser is created on the heap and tracked by a
 * QPointer, which becomes null when the widget is deleted; once Closed reports true, the chooser
 * is treated as absent.
 */
#include "workstation/format_dialogs/FormatDialogs.h"

#include "workstation/format_dialogs/CFontDlg.h"
#include "workstation/format_dialogs/CGroupBoxDlg.h"
#include "workstation/format_dialogs/CSelectValueDlg.h"

FormatDialogs::FormatDialogs(IReportFormatControl& format, ILarderCtrl& record, IPropertyGrid& grid,
                             IFontChooser& fonts, QWidget* owner)
    : m_format(format), m_record(record), m_grid(grid), m_fonts(fonts), m_owner(owner)
{
}

FormatDialogs::~FormatDialogs()
{
    // The chooser refers to the controls this object was given.
    delete m_valueChooser.data();
}

bool FormatDialogs::EditFonts(std::int32_t& modleFlags)
{
    CFontDlg dialog(m_format, m_fonts, m_owner);
    dialog.Logic().modle_flags = modleFlags;
    // This is set before Load, because Load's ListFonts raises rows that arrive through
    // AddFontRow.
    m_fontDialog = &dialog;
    dialog.Load();
    dialog.exec();
    // It is cleared after exec, so later FontEntry events are dropped instead of reaching a
    // destroyed dialog.
    m_fontDialog = nullptr;
    modleFlags = dialog.Logic().modle_flags;
    return dialog.Logic().select_flags == 1;
}

void FormatDialogs::AddFontRow(const QString& name, std::int32_t size)
{
    if (m_fontDialog)
        m_fontDialog->AddFontRow(name, size);
}

void FormatDialogs::SplitRegion()
{
    CGroupBoxDlg dialog(m_format, m_owner);
    dialog.exec();
}

CSelectValueDlg* FormatDialogs::ValueChooser() const
{
    return m_valueChooser && !m_valueChooser->Closed() ? m_valueChooser.data() : nullptr;
}

void FormatDialogs::ChooseValue()
{
    // A second request brings the open chooser forward instead of creating another one.
    if (CSelectValueDlg* open = ValueChooser()) {
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    m_valueChooser = new CSelectValueDlg(m_record, m_format, m_grid, m_owner);
    m_valueChooser->LoadAndShow();
}

bool FormatDialogs::ValueChooserOpen() const { return ValueChooser() != nullptr; }

void FormatDialogs::AddValueName(const QString& name)
{
    if (CSelectValueDlg* open = ValueChooser())
        open->AddName(name);
}

void FormatDialogs::NewFormatName()
{
    if (newFormatName)
        newFormatName();
}

void FormatDialogs::CloseModeless()
{
    if (CSelectValueDlg* open = ValueChooser())
        open->close();
    if (closeNameDialog)
        closeNameDialog();
}
