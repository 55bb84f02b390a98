#pragma once
// The name dialog addtitledlg ("在模板库中添加节点") as a plain class: its caption by
// oper_type, "确定" enabled exactly when a name is typed, and on OK the file
// operation of its oper_type: 0-3 through the template library (folders, a new
// template, a standard report, on the library's selected node), 4 the open report
// format saved under the name into the format group's folder and put into the
// designer's format list. A name that is no safe file name, an existing template,
// and a file the user does not want replaced are refused with a message, nothing
// written and the dialog kept open. UI thread only.

#include <QtCore/QString>

#include <functional>

class IFormatList;
class IReportFormatControl;
class TemplateLibrary;

class AddTitleDialogLogic {
public:
    static inline const QString kDefaultCaption = QStringLiteral("在模板库中添加节点");
    static constexpr int kSaveFormat = 4;

    // library may be null (then oper_type 0-3 do nothing); the format control is
    // asked for when a format is saved (the designer's control may come later).
    explicit AddTitleDialogLogic(TemplateLibrary* library) : m_library(library) {}

    void SetFormatTargets(IFormatList* list, std::function<IReportFormatControl*()> control)
    {
        m_formats = list;
        m_formatControl = std::move(control);
    }

    // The dialog loads with this oper_type: caption set, name empty, "确定" disabled.
    void Load(int operType);
    int OperType() const { return m_operType; }
    const QString& Caption() const { return m_caption; }
    static QString CaptionFor(int operType);

    // Text1 changed.
    void NameChanged(const QString& name);
    const QString& Name() const { return m_name; }
    bool OkEnabled() const { return !m_name.isEmpty(); }

    // "确定": true when the dialog closes, false when it stays open (a format name
    // already in the list, or a refusal).
    bool Confirm();

private:
    bool SaveFormatAs(const QString& name);

    TemplateLibrary* m_library;
    IFormatList* m_formats = nullptr;
    std::function<IReportFormatControl*()> m_formatControl;
    int m_operType = 0;
    QString m_caption = kDefaultCaption;
    QString m_name;
};
