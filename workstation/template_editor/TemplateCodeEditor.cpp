/*
 * Edits the template code as plain text and keeps track of which choice object found by
 * template_markers holds the caret. The window calls IsCode through key and mouse events; IsCode
 * locks the text while the caret or selection lies in an object and fills the option list from
 * that object. Option edits change only m_options and raise m_modified. WriteOptionsBack puts them
 * into the object when the caret moves on, before an insert, or on save, and the caret then goes
 * to 0. Command1_Click writes the result into the content control and the template file.
 */
#include "workstation/template_editor/TemplateCodeEditor.h"

#include "workstation/controls/IReportContentControl.h"

#include "platform/loop/IMessageBox.h"

#include <algorithm>

using template_markers::ChoiceSpan;

namespace {

const QString kCaption = QStringLiteral("Merevane");

// The text box breaks lines with "\n"; a template kept with "\r\n" gets them back
// when it is saved.
QString LineBreaksAsLf(QString code)
{
    // "\r\n" is replaced first so each pair becomes one '\n' instead of two; for example,
    // "a\r\nb\rc" becomes "a\nb\nc".
    code.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    code.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return code;
}

QString LineBreaksAsCrlf(QString code)
{
    // Every '\n' becomes "\r\n"; a lone '\r' in the loaded text comes back as "\r\n" too.
    code.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return code;
}

}  // namespace

TemplateCodeEditor::TemplateCodeEditor(IReportContentControl& content, QString templatePath)
    : m_content(content), m_templatePath(std::move(templatePath))
{
}

void TemplateCodeEditor::Load()
{
    const QString code = m_content.TemplateCode();
    // One "\r\n" anywhere decides that the whole code is saved with "\r\n".
    m_crlf = code.contains(QStringLiteral("\r\n"));
    m_loadedCode = LineBreaksAsLf(code);
    m_code = m_loadedCode;
    m_caret = 0;
    m_selLength = 0;
    m_locked = true;
    // With m_lastCaret at -1, the IsCode call below cannot take its early return and examines
    // caret 0 in full.
    m_lastCaret = -1;
    m_inside = false;
    m_current.reset();
    m_modified = 0;
    m_options.clear();
    m_listIndex = -1;
    m_text2.clear();
    m_addEnabled = m_deleteEnabled = m_changeEnabled = m_insertLiteralEnabled = false;
    IsCode();
}

void TemplateCodeEditor::SetCaret(int caret, int selLength)
{
    // The selection is cut at the end of the text; for example, with 10 characters, caret 8 and
    // length 5, the length becomes 2.
    m_caret = std::clamp(caret, 0, static_cast<int>(m_code.size()));
    m_selLength = std::clamp(selLength, 0, static_cast<int>(m_code.size()) - m_caret);
}

void TemplateCodeEditor::CodeChanged(const QString& code, int caret)
{
    // Positions found in the old text mean nothing in the new one.
    m_code = code;
    m_current.reset();
    // Clearing the last caret makes the next IsCode examine the caret again.
    m_lastCaret = -1;
    SetCaret(caret, 0);
}

void TemplateCodeEditor::ReplaceCode(const QString& code, int caret)
{
    m_code = code;
    m_current.reset();
    m_lastCaret = -1;
    SetCaret(caret, 0);
}

void TemplateCodeEditor::IsCode()
{
    if (m_caret == m_lastCaret) {
        // A selection that grew or shrank from the same start: only the lock is
        // examined again, so typing over a selection that reaches into an object
        // cannot tear its markers.
        if (m_selLength != m_lastSelLength) {
            m_lastSelLength = m_selLength;
            m_inside = SelectionInside(template_markers::FindObjects(m_code));
            m_locked = m_inside;
        }
        return;
    }
    // Pending option edits go into the object found earlier; if any were pending, SaveCode moves
    // the caret to 0 and the examination below starts from there.
    SaveCode();
    m_lastCaret = m_caret;
    m_lastSelLength = m_selLength;
    const std::vector<ChoiceSpan> objects = template_markers::FindObjects(m_code);
    const std::optional<ChoiceSpan> here = template_markers::ObjectAt(objects, m_caret);
    if (m_selLength == 0) {
        m_inside = here.has_value();
        // The options are reloaded only when the caret enters a different object, so clicks inside
        // the same object keep the chosen row and Text2.
        if (here && here != m_current) {
            m_current = here;
            m_options = template_markers::SplitOptions(template_markers::Content(m_code, *here));
            m_addEnabled = true;
            m_insertLiteralEnabled = true;
            if (!m_options.isEmpty()) {
                SelectOption(0);
                m_deleteEnabled = true;
            } else {
                m_listIndex = -1;
                m_deleteEnabled = false;
            }
            m_changeEnabled = false;
        } else if (!here) {
            m_deleteEnabled = m_changeEnabled = m_addEnabled = m_insertLiteralEnabled = false;
            m_options.clear();
            m_listIndex = -1;
            m_current.reset();
        }
    } else {
        // With a selection, only the lock is worked out; the option list stays as it was.
        m_inside = SelectionInside(objects);
    }
    if (m_inside != m_locked)
        m_locked = m_inside;
}

bool TemplateCodeEditor::SelectionInside(const std::vector<ChoiceSpan>& objects) const
{
    if (template_markers::ObjectAt(objects, m_caret))
        return true;
    // A selection from outside is inside when it ends in an object.
    return m_selLength > 0 && template_markers::PassedMarkers(objects, m_caret + m_selLength) % 2 == 1;
}

void TemplateCodeEditor::WriteOptionsBack()
{
    if (!m_current)
        return;
    const ChoiceSpan span = *m_current;
    if (!m_options.isEmpty()) {
        const QString joined = m_options.join(QLatin1Char('^'));
        // Only the content between the markers is replaced, and the closing marker moves by the
        // change in length; for example, open 10 with joined "a^bc" gives close 16.
        m_code = m_code.left(span.open + 2) + joined + m_code.mid(span.close);
        m_current->close = span.open + 2 + static_cast<int>(joined.size());
    } else {
        // With no options left, the whole object goes, both markers included.
        m_code = m_code.left(span.open) + m_code.mid(span.close + 2);
        m_current.reset();
    }
    // Positions after the object have shifted, so the next IsCode has to examine the caret again.
    m_lastCaret = -1;
}

void TemplateCodeEditor::SaveCode()
{
    if (m_modified == 0)
        return;
    WriteOptionsBack();
    m_modified = 0;
    ReplaceCode(m_code, 0);
}

void TemplateCodeEditor::Text1_KeyDown(bool backspace)
{
    // The caret Run passed in is examined before the key acts, and inside an object the lock stays
    // so the key cannot edit.
    IsCode();
    if (m_inside)
        return;
    // Backspace just after an "@" would take a marker apart.
    if (backspace && m_selLength == 0 && m_caret > 0 && m_code.at(m_caret - 1) == QLatin1Char('@'))
        m_locked = true;
    else if (m_locked)
        m_locked = false;
}

void TemplateCodeEditor::SelectOption(int index)
{
    m_listIndex = index;
    m_text2 = m_options.value(index);
    UpdateChangeEnabled();
}

void TemplateCodeEditor::UpdateChangeEnabled()
{
    // Modify is offered only for a valid row whose text differs from Text2.
    m_changeEnabled = m_listIndex >= 0 && m_listIndex < m_options.size() && m_text2 != m_options.at(m_listIndex);
}

void TemplateCodeEditor::List1_Click(int index)
{
    if (index < 0 || index >= m_options.size())
        return;
    SelectOption(index);
}

void TemplateCodeEditor::Text2_Change(const QString& text)
{
    m_text2 = text;
    UpdateChangeEnabled();
}

void TemplateCodeEditor::Command7_Click()
{
    // An empty text, a text already among the options, or a text with '@' changes nothing.
    if (m_text2.isEmpty() || m_listIndex < 0 || m_listIndex >= m_options.size())
        return;
    if (m_options.contains(m_text2))
        return;
    if (m_text2.contains(QLatin1Char('@'))) {
        // An "@" next to a marker would pair the markers differently.
        platform::ShowMessage(QStringLiteral("选项中不能有字符“@”。"), kCaption);
        return;
    }
    m_options[m_listIndex] = m_text2;
    m_changeEnabled = false;
    // The edit stays in m_options until WriteOptionsBack writes it into the code.
    ++m_modified;
}

void TemplateCodeEditor::Command3_Click()
{
    const QString option = QString::fromLatin1(kNewOption);
    // At most one placeholder option exists at a time, and adding one alone does not raise
    // m_modified.
    if (!m_current || m_options.contains(option))
        return;
    m_options << option;
    SelectOption(static_cast<int>(m_options.size()) - 1);
    m_deleteEnabled = true;
    if (focusText2)
        focusText2();
}

void TemplateCodeEditor::Command4_Click()
{
    if (m_listIndex < 0 || m_listIndex >= m_options.size())
        return;
    m_options.removeAt(m_listIndex);
    if (!m_options.isEmpty()) {
        // The row that took the deleted one's place is selected, or the last row; deleting row 2
        // of 3 selects row 1.
        SelectOption(std::min(m_listIndex, static_cast<int>(m_options.size()) - 1));
    } else {
        m_listIndex = -1;
        m_text2.clear();
        m_deleteEnabled = false;
        m_changeEnabled = false;
    }
    // A delete counts as an edit only while no placeholder option is left in the list.
    if (!m_options.contains(QString::fromLatin1(kNewOption)))
        ++m_modified;
}

std::optional<ChoiceSpan> TemplateCodeEditor::InsertTarget() const
{
    if (m_current)
        return m_current;
    return template_markers::ObjectAt(template_markers::FindObjects(m_code), m_caret);
}

TemplateCodeEditor::Side TemplateCodeEditor::SideOf(const ChoiceSpan& span) const
{
    // The caret's distance to the start is compared with its distance to close plus 3; with open
    // 10 and close 20, caret 12 inserts before and caret 18 inserts after.
    return m_caret - span.open > (span.close + 3) - m_caret ? Side::After : Side::Before;
}

void TemplateCodeEditor::Insert(const QString& what, bool caretIntoIt)
{
    std::optional<ChoiceSpan> target = InsertTarget();
    if (!target)
        return;
    const Side side = SideOf(*target);
    // After means just past the closing marker, at close plus 2.
    int at = side == Side::After ? target->close + 2 : target->open;
    if (m_modified != 0 && m_current) {
        // Pending option edits go into the object first, at the positions they
        // were found at; the insertion then goes beside the rewritten object.
        const ChoiceSpan before = *m_current;
        WriteOptionsBack();
        m_modified = 0;
        // The insertion point is recomputed from the rewritten object, or moved by that object's
        // change in length when the target lies after it.
        if (!m_current)
            at = before.open;  // the object went with its last option
        else if (target->open == before.open)
            at = side == Side::After ? m_current->close + 2 : m_current->open;
        else if (target->open > before.open)
            at += m_current->close - before.close;
    }
    // Without caretIntoIt the caret goes to 0; with it, the caret goes to the insertion point, one
    // character further when inserting after.
    const int caret = caretIntoIt ? at + (side == Side::After ? 1 : 0) : 0;
    QString code = m_code;
    code.insert(at, what);
    ReplaceCode(code, caret);
    // The lock and option list are worked out again at the new caret.
    IsCode();
}

void TemplateCodeEditor::Command5_Click()
{
    // Inserting a literal works only while locked inside the current object.
    if (!m_locked || !m_current)
        return;
    Insert(QString::fromLatin1(kNewOption), false);
}

void TemplateCodeEditor::Command6_Click()
{
    if (m_locked && InsertTarget()) {
        Insert(QString::fromLatin1(kNewObject), true);
        return;
    }
    // Outside every object: at the caret, which stays before the new object until
    // the next click or key examines it.
    const int caret = m_caret;
    QString code = m_code;
    code.insert(caret, QString::fromLatin1(kNewObject));
    ReplaceCode(code, caret);
}

bool TemplateCodeEditor::Command1_Click()
{
    // Pending option edits are written in first, so the comparison below sees them.
    SaveCode();
    if (m_code != m_loadedCode) {
        // The line breaks go back to "\r\n" when the loaded code used them.
        const QString stored = m_crlf ? LineBreaksAsCrlf(m_code) : m_code;
        const QString view = m_content.TemplateCode();
        // The content control may show another template by now: it is given back
        // its own text once the edited one is written.
        const bool viewMoved = LineBreaksAsLf(view) != m_loadedCode;
        if (m_templatePath.isEmpty()) {
            // Without a file, the control is changed only while it still shows the text that was
            // loaded.
            if (!viewMoved)
                m_content.SetTemplateCode(stored);
        } else {
            // SaveContent writes what the control holds, so the edited text is set first and the
            // control gets its previous text back afterwards when needed.
            m_content.SetTemplateCode(stored);
            const bool saved = m_content.SaveContent(m_templatePath);
            if (viewMoved || !saved)
                m_content.SetTemplateCode(view);
            if (!saved) {
                platform::ShowMessage(QStringLiteral("模板文件没有能保存，原有的文件保持不变。"), kCaption);
                // On failure the editor stays open with its edits.
                return false;
            }
        }
    }
    if (close)
        close();
    return true;
}

void TemplateCodeEditor::Command2_Click()
{
    // Closing without writing anything discards the edits.
    if (close)
        close();
}
