#pragma once
// The pixel probe's window: one centred line right under its cell, as wide as
// the cell, holding the mouse until the button is released and showing the
// image pixel and value under the mouse (PixelProbe). Enter and Escape do not
// close it. Modal, user-interface thread.

#include <QDialog>

#include <optional>

class CImageCell;
class QLabel;

class CPixelProbeDlg : public QDialog {
public:
    explicit CPixelProbeDlg(CImageCell* cell);

    // Cell client point → image pixel (false without a cell or image).
    bool MapToImage(int& x, int& y) const;
    // What the probe does for a mouse position on the screen.
    void ProbeAt(QPoint global);
    QString Text() const;

    void accept() override {}
    void reject() override {}

protected:
    void showEvent(QShowEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CImageCell* m_cell = nullptr;
    QLabel* m_label = nullptr;
    QString m_text;
};
