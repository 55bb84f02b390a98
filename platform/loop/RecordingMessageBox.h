#pragma once
// A message box for tests: records every box and beep, and answers boxes from a
// queue of scripted replies (then with a default answer). Thread-safe: boxes shown
// from workers are recorded in the order they arrive. A real box runs an event
// loop until it is answered; WhileShown gives the recording one that too (a
// wait that serves timers and queued calls), so a test sees what the program
// does under an open box.

#include "platform/loop/IMessageBox.h"

#include <QtCore/QStringList>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

class RecordingMessageBox final : public IMessageBox {
public:
    struct Shown {
        QString text;
        QString caption;
        unsigned style = 0;
        MessageBoxResult answer = MessageBoxResult::Failed;
    };

    MessageBoxResult Show(const QString& text, const QString& caption, unsigned style,
                          QWidget* owner = nullptr) override;
    void Beep(BeepKind kind = BeepKind::Default) override;

    // Replies given to the next boxes, in order.
    void QueueReply(MessageBoxResult reply);
    // The answer once the queue is empty: the first button of the box's style
    // (Ok, Abort, Yes or Retry) unless set.
    void SetDefaultReply(MessageBoxResult reply);
    // Runs while each box is "open", after it is recorded and before its answer
    // is returned, on the thread that shows it (no lock held): a pumping wait
    // standing for the user's time to read the box.
    void WhileShown(std::function<void()> action);

    std::vector<Shown> Boxes() const;
    std::vector<BeepKind> Beeps() const;
    QStringList Texts() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::deque<MessageBoxResult> m_replies;
    std::optional<MessageBoxResult> m_defaultReply;
    std::function<void()> m_whileShown;
    std::vector<Shown> m_boxes;
    std::vector<BeepKind> m_beeps;
};

}  // namespace platform
