/*
 * Holds the name dialog's state and carries out its OK. Load sets the oper_type and caption and
 * clears the name, and NameChanged follows the name box. Confirm checks the name, then either
 * hands it to the template library (types 0-3) or writes the open report format as a .rep file and
 * updates the format list (type 4). Confirm's result tells the Qt dialog whether to close.
 */
#include "workstation/library/AddTitleDialogLogic.h"

#include "workstation/controls/IFormatList.h"
#include "workstation/controls/IReportFormatControl.h"
#include "workstation/library/LibraryNames.h"
#include "workstation/library/TemplateLibrary.h"

#include "platform/loop/IMessageBox.h"

#include <QtCore/QFileInfo>

using platform::MessageBoxResult;
namespace MessageBoxStyle = platform::MessageBoxStyle;

namespace {
const QString kMessageCaption = QStringLiteral("Merevane");
}

// Types 0 and 1 share one caption and type 5 gets an empty one. Any other value, negatives
// included, gets the default caption.
QString AddTitleDialogLogic::CaptionFor(int operType)
{
    switch (operType) {
    case 0:
    case 1: return QStringLiteral("在库中添加新节点");
    case 2: return QStringLiteral("添加新模板");
    case 3: return QStringLiteral("保存标准报告");
    case 4: return QStringLiteral("新建报告格式文件");
    case 5: return QString();
    default: return kDefaultCaption;
    }
}

void AddTitleDialogLogic::Load(int operType)
{
    m_operType = operType;
    m_caption = CaptionFor(operType);
    m_name.clear();
}

void AddTitleDialogLogic::NameChanged(const QString& name) { m_name = name; }

bool AddTitleDialogLogic::Confirm()
{
    if (m_name.isEmpty())
        return false;
    // A type outside 0 to kSaveFormat, such as 5, closes the dialog with no name check and no
    // action.
    if (m_operType < 0 || m_operType > kSaveFormat)
        return true;
    if (!library_names::IsSafeName(m_name)) {
        platform::ShowMessage(library_names::UnsafeNameMessage(m_name), kMessageCaption);
        return false;
    }
    if (m_operType == kSaveFormat)
        return SaveFormatAs(m_name);
    // Without a library the dialog just closes. Otherwise the library's answer decides whether it
    // closes.
    return m_library ? m_library->NameEntered(m_operType, m_name) : true;
}

bool AddTitleDialogLogic::SaveFormatAs(const QString& name)
{
    // A missing list, control or format folder returns true, so the dialog closes with nothing
    // written.
    IReportFormatControl* control = m_formatControl ? m_formatControl() : nullptr;
    if (!m_formats || !control)
        return true;
    const QString folder = m_formats->FormatFolder();
    if (folder.isEmpty())
        return true;  // no format group yet: nowhere to save
    // The name is appended to the folder text as it stands: a folder "f/" and the name "A" give
    // "f/A.rep".
    const QString path = folder + name + QStringLiteral(".rep");
    const int listed = static_cast<int>(m_formats->FormatNames().indexOf(name));
    // The replace question appears only for a name already listed or a file already on disk.
    // Button 2 (No) is the default, and any answer but Yes keeps the dialog open with nothing
    // written.
    if ((listed >= 0 || QFileInfo::exists(path)) &&
        platform::ShowMessage(QStringLiteral("报告格式“") + name + QStringLiteral("”已经存在，要用当前格式替换它吗？"),
                              kMessageCaption,
                              MessageBoxStyle::kYesNo | MessageBoxStyle::kIconQuestion |
                                  MessageBoxStyle::kDefaultButton2) != MessageBoxResult::Yes)
        return false;
    // The list names only formats that were written.
    if (!control->SaveFormat(path)) {
        platform::ShowMessage(QStringLiteral("报告格式无法保存到“") + path + QStringLiteral("”。"), kMessageCaption);
        return false;
    }
    // A replaced format that was already listed is selected in its existing row, and the dialog
    // stays open.
    if (listed >= 0) {
        m_formats->SelectFormat(listed);
        return false;
    }
    // A new name is appended and selected as the last row, which is its own index because it was
    // just added.
    m_formats->AppendFormat(name);
    m_formats->SelectFormat(static_cast<int>(m_formats->FormatNames().size()) - 1);
    return true;
}
