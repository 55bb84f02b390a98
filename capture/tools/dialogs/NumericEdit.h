#pragma once
// An edit that takes only the digits "0" to "9" (and backspace and the editing
// keys): other typed characters are dropped, and pasted or dropped text keeps only
// its digits. UI thread.

#include <QtWidgets/QLineEdit>

namespace grapnel {

class NumericEdit : public QLineEdit {
public:
    explicit NumericEdit(QWidget* parent = nullptr);
    // The digits of text, in order.
    static QString FilterDigits(const QString& text);
    // The edit's value as the dialogs read it: its leading digits, 0 when none.
    int Value() const;
    void SetValue(int value) { setText(QString::number(value)); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void PasteDigits();
};

}  // namespace grapnel
