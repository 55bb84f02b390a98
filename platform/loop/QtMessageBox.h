#pragma once
// The message box users see: QMessageBox with the buttons, icon and default button
// of the style, over its owner's window (DefaultOwner when none is given), and
// QApplication::beep for beeps. Callable from any thread: a call
// off the UI thread is sent to it and waits; 0 (Failed) when no UI thread can show it.

#include "platform/loop/IMessageBox.h"

namespace platform {

class QtMessageBox final : public IMessageBox {
public:
    MessageBoxResult Show(const QString& text, const QString& caption, unsigned style,
                          QWidget* owner = nullptr) override;
    void Beep(BeepKind kind = BeepKind::Default) override;
};

}  // namespace platform
