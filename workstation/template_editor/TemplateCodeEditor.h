#pragma once
// The template code editor editcontentdlg without its window: the code text Text1
// with caret, selection and lock, the options List1 of the choice object under the
// caret, the option box Text2, the buttons' enabled states, IsCode, SaveCode, the
// option edits with their modified counter and the insert buttons. Saving writes
// to the template file the editor was loaded from (templatePath), never to a
// template opened since; a failed write is reported and keeps the editor open.
// UI thread only.

#include "workstation/template_editor/TemplateMarkers.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>
#include <vector>

class IReportContentControl;

class TemplateCodeEditor {
public:
    // templatePath: the .dat file "保存" writes; empty: "保存" only sets TemplateCode.
    TemplateCodeEditor(IReportContentControl& content, QString templatePath);

    // Takes TemplateCode as the code text, clears the state, examines the caret.
    void Load();

    // Text1 as the window shows it. Positions are indexes into Code().
    const QString& Code() const { return m_code; }
    int Caret() const { return m_caret; }
    int SelLength() const { return m_selLength; }
    bool Locked() const { return m_locked; }
    // The caret (selection start) and selection length the user moved to.
    void SetCaret(int caret, int selLength = 0);
    // The user changed the text (only possible while unlocked).
    void CodeChanged(const QString& code, int caret);

    // Examines the caret: the current object, the option list, the lock.
    void IsCode();
    // Writes a changed option list back into the current object; the caret goes to 0.
    void SaveCode();

    // Events of Text1. keyDown runs before the key acts, so a lock it sets keeps
    // the key from changing the text.
    void Text1_KeyDown(bool backspace);
    void Text1_KeyUp() { IsCode(); }
    void Text1_MouseUp() { IsCode(); }

    // List1 and Text2.
    const QStringList& Options() const { return m_options; }
    int ListIndex() const { return m_listIndex; }
    void List1_Click(int index);
    const QString& OptionText() const { return m_text2; }
    void Text2_Change(const QString& text);

    void Command3_Click();  // "添加"
    void Command4_Click();  // "删除"
    void Command7_Click();  // "修改"
    void Command5_Click();  // "插入字串对象"
    void Command6_Click();  // "插入选择对象"
    // "保存": true when the editor closed.
    bool Command1_Click();
    void Command2_Click();  // "放弃"

    bool AddEnabled() const { return m_addEnabled; }
    bool DeleteEnabled() const { return m_deleteEnabled; }
    bool ChangeEnabled() const { return m_changeEnabled; }
    bool InsertLiteralEnabled() const { return m_insertLiteralEnabled; }

    bool Inside() const { return m_inside; }
    int ModifiedCount() const { return m_modified; }
    std::optional<template_markers::ChoiceSpan> CurrentObject() const { return m_current; }
    const QString& TemplatePath() const { return m_templatePath; }

    // Set by the window: unload it; give Text2 the focus.
    std::function<void()> close;
    std::function<void()> focusText2;

    static constexpr char kNewOption[] = "new string";
    static constexpr char kNewObject[] = "@@select string@@";

private:
    enum class Side { Before, After };
    void ReplaceCode(const QString& code, int caret);
    bool SelectionInside(const std::vector<template_markers::ChoiceSpan>& objects) const;
    void SelectOption(int index);
    void UpdateChangeEnabled();
    // Writes the option list into the current object without moving the caret; the
    // object's closing marker moves (or the object goes when the list is empty).
    void WriteOptionsBack();
    // The object an insert button works beside: the current one, else the one the
    // caret lies in; none when the caret is outside every object.
    std::optional<template_markers::ChoiceSpan> InsertTarget() const;
    Side SideOf(const template_markers::ChoiceSpan& span) const;
    void Insert(const QString& what, bool caretIntoIt);

    IReportContentControl& m_content;
    const QString m_templatePath;
    QString m_loadedCode;      // TemplateCode as loaded (line breaks as "\n")
    bool m_crlf = false;       // the loaded code broke its lines with "\r\n"
    QString m_code;
    int m_caret = 0;
    int m_selLength = 0;
    bool m_locked = true;
    int m_lastCaret = -1;
    int m_lastSelLength = 0;
    bool m_inside = false;
    std::optional<template_markers::ChoiceSpan> m_current;
    int m_modified = 0;
    QStringList m_options;
    int m_listIndex = -1;
    QString m_text2;
    bool m_addEnabled = false;
    bool m_deleteEnabled = false;
    bool m_changeEnabled = false;
    bool m_insertLiteralEnabled = false;
};
