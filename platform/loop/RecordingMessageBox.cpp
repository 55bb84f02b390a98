/*
 * Records boxes and beeps under one mutex and answers each box from the reply queue, then the
 * default reply, then the style's first button. Show copies the WhileShown action under the lock
 * and runs it after releasing it, so the action can pump events or show further boxes without
 * deadlocking.
 */
#include "platform/loop/RecordingMessageBox.h"

#include <utility>

namespace platform {

namespace {
// Picks the leftmost button of the style, for example kYesNoCancel (0x3) gives Yes, while kOk,
// kOkCancel and unknown button values give Ok.
MessageBoxResult FirstButton(unsigned style)
{
    switch (style & MessageBoxStyle::kButtonsMask) {
    case MessageBoxStyle::kAbortRetryIgnore: return MessageBoxResult::Abort;
    case MessageBoxStyle::kYesNoCancel:
    case MessageBoxStyle::kYesNo: return MessageBoxResult::Yes;
    case MessageBoxStyle::kRetryCancel: return MessageBoxResult::Retry;
    default: return MessageBoxResult::Ok;
    }
}
}  // namespace

MessageBoxResult RecordingMessageBox::Show(const QString& text, const QString& caption,
                                           unsigned style, QWidget*)
{
    MessageBoxResult answer = FirstButton(style);
    std::function<void()> whileShown;
    {
        std::lock_guard lock(m_mutex);
        // A queued reply takes precedence over the default and is consumed, while the default
        // reply is never used up.
        if (!m_replies.empty()) {
            answer = m_replies.front();
            m_replies.pop_front();
        } else if (m_defaultReply) {
            answer = *m_defaultReply;
        }
        // The box is recorded before the action runs, so the action already sees it in Boxes().
        m_boxes.push_back({text, caption, style, answer});
        whileShown = m_whileShown;
    }
    if (whileShown)
        whileShown();
    return answer;
}

void RecordingMessageBox::Beep(BeepKind kind)
{
    std::lock_guard lock(m_mutex);
    m_beeps.push_back(kind);
}

void RecordingMessageBox::QueueReply(MessageBoxResult reply)
{
    std::lock_guard lock(m_mutex);
    m_replies.push_back(reply);
}

void RecordingMessageBox::WhileShown(std::function<void()> action)
{
    std::lock_guard lock(m_mutex);
    m_whileShown = std::move(action);
}

void RecordingMessageBox::SetDefaultReply(MessageBoxResult reply)
{
    std::lock_guard lock(m_mutex);
    m_defaultReply = reply;
}

std::vector<RecordingMessageBox::Shown> RecordingMessageBox::Boxes() const
{
    std::lock_guard lock(m_mutex);
    return m_boxes;
}

std::vector<BeepKind> RecordingMessageBox::Beeps() const
{
    std::lock_guard lock(m_mutex);
    return m_beeps;
}

QStringList RecordingMessageBox::Texts() const
{
    std::lock_guard lock(m_mutex);
    QStringList texts;
    for (const Shown& box : m_boxes)
        texts << box.text;
    return texts;
}

void RecordingMessageBox::Clear()
{
    std::lock_guard lock(m_mutex);
    // Resets the scripted replies and action as well as the records, so the next box falls back to
    // its first button.
    m_replies.clear();
    m_defaultReply.reset();
    m_whileShown = nullptr;
    m_boxes.clear();
    m_beeps.clear();
}

}  // namespace platform
