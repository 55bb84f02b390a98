#pragma once
// The application's style for tab widgets and group boxes that paint often (the
// desk's tabs and tree, the login box's frame), with their big frames drawn so
// that the raster engine keeps them on the UI thread: the style draws a tab
// pane's long lines pixel by pixel and stretches a group box's border picture,
// which the engine hands to its thread pool at every paint (whenever a tab bar,
// a row or a page changes). A tab pane's frame is
// drawn by the style once into a picture per size and state and copied in strips
// of kStripRows rows; a group box's border is drawn by the style in bands of
// kBandRows rows. Every pixel comes out as the style draws it. UI thread only;
// keeps at most kKept pictures, the oldest dropped first.

#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtWidgets/QProxyStyle>

#include <utility>
#include <vector>

class FramePictureStyle : public QProxyStyle {
public:
    static constexpr std::size_t kKept = 8;
    // Rows copied at once: a frame's clip has a few pieces per row (the opaque
    // lists and scroll bars on it), and the engine's pool takes 96 spans or more.
    static constexpr int kStripRows = 16;
    // Rows of a group box's border drawn at once: its left and right edges are
    // stretched in pieces of one span per row.
    static constexpr int kBandRows = 32;

    // A new instance of the application's style underneath.
    FramePictureStyle();
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    // Pictures drawn so far (for tests).
    int Drawn() const { return m_drawn; }

private:
    mutable std::vector<std::pair<QString, QImage>> m_frames;  // newest last
    mutable int m_drawn = 0;
};
