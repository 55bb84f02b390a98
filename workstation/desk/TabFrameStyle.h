#pragma once
// The application's style for the desk's tab widgets, but their pane frame is
// drawn by that style once into a picture per frame size and state and then
// copied: the style draws the frame's long lines pixel by pixel, which the raster
// engine hands to its thread pool at every paint of the pane (whenever a tab bar
// or a page changes), while a copy in strips of kStripRows rows is cut to the
// clip and stays on the UI thread. Every pixel comes out as the style draws it. UI thread only; keeps at
// most kKept pictures, the oldest dropped first.

#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtWidgets/QProxyStyle>

#include <utility>
#include <vector>

class TabFrameStyle : public QProxyStyle {
public:
    static constexpr std::size_t kKept = 8;
    // Rows copied at once: a pane's clip has a few pieces per row (the opaque
    // lists and scroll bars on it), and the engine's pool takes 96 spans or more.
    static constexpr int kStripRows = 16;

    // A new instance of the application's style underneath.
    TabFrameStyle();
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    int Drawn() const { return m_drawn; }

private:
    mutable std::vector<std::pair<QString, QImage>> m_frames;  // newest last
    mutable int m_drawn = 0;
};
