#pragma once
// One cell window of the print page: a Qt child widget that draws its chain of
// placed images into an off-screen picture (items in the 1×1 … 3×3 item grid,
// frames red when hot, yellow when marked, white otherwise) and turns mouse
// work into marking, rubber-band marking, zoom and pan drags and single-cell
// toggles, reported to its page. User-interface thread.

#include "viewer/controls/print/PrintPageModel.h"

#include <QImage>
#include <QWidget>

#include <optional>

class CPrintPageViewCtrl;

class CPrintPageWnd : public QWidget {
public:
    CPrintPageWnd(CPrintPageViewCtrl& page, int index);

    int Index() const { return m_index; }
    // Moves and sizes the window for the page's display mode; drops the picture.
    void Position();
    void Render();
    void RenderQuick();
    void DrawFrames();
    // Font height n × 24 / page width (rounded), at least 2; a zero width keeps it.
    void SetFontSize(int n);
    const QImage* Picture() const { return m_picture ? &*m_picture : nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    PrintPageModel::Chain& Chain();
    CPrintCell* ItemAt(const QPoint& point);
    CPrintCell* Current();
    void EnsurePicture(bool fill);
    void DrawItemFrames(QPainter& painter);

    CPrintPageViewCtrl& m_page;
    int m_index;
    std::optional<QImage> m_picture;
    CViewFont m_font;
    QPoint m_press;
    bool m_dragging = false;
    CPrintCell* m_current = nullptr;
};
