#pragma once
// What the system shows to users in message boxes and the beeps it makes, behind
// one interface so tests can record it. A process-wide current instance is used by
// all code; tests install a RecordingMessageBox. Show and Beep may be called from
// any thread (the Qt face hands the box to the UI thread and waits for the answer).

#include <QtCore/QString>

#include <memory>

class QWidget;

namespace platform {

// Buttons, icon and default button of a box, combined with |. The values are the
// ones the system's stored settings and callers use for message-box styles.
namespace MessageBoxStyle {
inline constexpr unsigned kOk = 0x0;
inline constexpr unsigned kOkCancel = 0x1;
inline constexpr unsigned kAbortRetryIgnore = 0x2;
inline constexpr unsigned kYesNoCancel = 0x3;
inline constexpr unsigned kYesNo = 0x4;
inline constexpr unsigned kRetryCancel = 0x5;
inline constexpr unsigned kButtonsMask = 0xF;

inline constexpr unsigned kIconError = 0x10;
inline constexpr unsigned kIconQuestion = 0x20;
inline constexpr unsigned kIconWarning = 0x30;
inline constexpr unsigned kIconInformation = 0x40;
inline constexpr unsigned kIconMask = 0xF0;

inline constexpr unsigned kDefaultButton1 = 0x000;
inline constexpr unsigned kDefaultButton2 = 0x100;
inline constexpr unsigned kDefaultButton3 = 0x200;
inline constexpr unsigned kDefaultButtonMask = 0xF00;
}  // namespace MessageBoxStyle

// The button that closed a box; 0 means the box could not be shown.
enum class MessageBoxResult : int {
    Failed = 0,
    Ok = 1,
    Cancel = 2,
    Abort = 3,
    Retry = 4,
    Ignore = 5,
    Yes = 6,
    No = 7,
};

// Kinds of beep; the values match the icon styles (0 = the default sound).
enum class BeepKind : unsigned {
    Default = 0x0,
    Error = MessageBoxStyle::kIconError,
    Question = MessageBoxStyle::kIconQuestion,
    Warning = MessageBoxStyle::kIconWarning,
    Information = MessageBoxStyle::kIconInformation,
};

class IMessageBox {
public:
    virtual ~IMessageBox() = default;

    // Shows a modal box and returns the button chosen. An empty caption means the
    // program's default caption (its application name). `owner` may be null: the
    // box then belongs to the window in front, else the main window
    // (WindowPlacement.h).
    virtual MessageBoxResult Show(const QString& text, const QString& caption, unsigned style,
                                  QWidget* owner = nullptr) = 0;
    virtual void Beep(BeepKind kind = BeepKind::Default) = 0;
};

// The process-wide instance: a QtMessageBox unless one was installed.
IMessageBox& CurrentMessageBox();

// Installs `box` as the current instance and returns the previous installed one (null
// when the default was in use); null restores the default. The caller keeps `box`
// alive while it is installed. Not to be called while other threads show boxes.
IMessageBox* InstallMessageBox(IMessageBox* box);

// Installs a box for the lifetime of a scope (tests).
class ScopedMessageBox {
public:
    explicit ScopedMessageBox(IMessageBox& box) : m_previous(InstallMessageBox(&box)) {}
    ~ScopedMessageBox() { InstallMessageBox(m_previous); }
    ScopedMessageBox(const ScopedMessageBox&) = delete;
    ScopedMessageBox& operator=(const ScopedMessageBox&) = delete;

private:
    IMessageBox* m_previous;
};

// Shorthands through the current instance.
inline MessageBoxResult ShowMessage(const QString& text, const QString& caption = {},
                                    unsigned style = MessageBoxStyle::kOk, QWidget* owner = nullptr)
{
    return CurrentMessageBox().Show(text, caption, style, owner);
}
inline void MessageBeep(BeepKind kind = BeepKind::Default) { CurrentMessageBox().Beep(kind); }

}  // namespace platform
