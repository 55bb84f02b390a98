#pragma once
// The main window's status line (Label2): a label that shows its whole text on
// as few lines as fit its width, broken only between the text's parts (two
// blanks apart: the user, the device, the date), never inside one; a part wider
// than the label is elided at its end (a long user name), and the whole text is
// then the tool tip. Lines that its height does not hold are not drawn. text()
// stays the whole text. User-interface thread only.

#include <QLabel>
#include <QStringList>

class QFontMetrics;

class StatusLineLabel : public QLabel {
public:
    explicit StatusLineLabel(const QString& text, QWidget* parent = nullptr);

    // The lines of text as shown at width in the font of metrics.
    static QStringList Lines(const QString& text, const QFontMetrics& metrics, int width);
    // The lines as shown now.
    QStringList ShownLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};
