#pragma once
// A one-line label whose text never widens its layout: it asks for no more room
// than an ellipsis, takes the width its neighbours give its column, and draws a
// text that does not fit with "…" at the end (the whole text stays its text()
// and is its tool tip). For captions filled from data, such as dictionary keys
// and examination classes. UI thread only.

#include <QLabel>

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // The text as shown: elided to the label's width.
    QString ShownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};
