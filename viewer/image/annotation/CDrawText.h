#pragma once
// A coloured text label over an image. Its image rectangle holds the text's
// position (the centre, in image pixels) and the size of its box in view
// pixels, since a text keeps its size at every zoom. The wording is kept as
// the annotation string's GBK bytes. It moves but is never resized; it has no
// kind of its own among the rectangles. User-interface thread only.

#include "viewer/image/annotation/CDrawRect.h"

#include <QSize>

#include <string>

class CDrawText : public CDrawRect {
public:
    static constexpr ShapeClass kClass = ShapeClass::Text;
    explicit CDrawText(const Rect& position);
    ShapeClass Class() const override { return kClass; }

    void Draw(DrawContext& dc, double scale, CDrawScreen& layer) override;
    void MoveTo(DrawContext& dc, const Rect& position, CDrawScreen& layer) override;
    bool Intersects(const Rect& probe) const override;
    void MoveHandleTo(DrawContext&, int, int, int, CDrawScreen&) override {}
    bool OnEditProperties(DrawContext& dc, CDrawScreen& layer) override;
    void MapToView(CDrawScreen& layer) override;
    int GetHandleCount() const override { return 8; }
    QPoint GetHandle(int handle) const override { return CDrawObj::GetHandle(handle); }
    HandleCursor GetHandleCursor(int handle) const override { return CDrawObj::GetHandleCursor(handle); }

    // Fits the box to the wording in the context's font, with room for the pen.
    virtual void FitToText(DrawContext& dc, CDrawScreen& layer);
    virtual void SetTextColour(ColorRef colour) { m_textColour = colour; }

    // The wording for drawing and editing (GBK bytes decoded; bytes that are no
    // GBK show as U+FFFD) and from editing (characters GBK lacks become '?').
    QString Wording() const;
    void SetWording(const QString& text);
    // Width and height of the wording as drawn in the context's font.
    QSize TextSize(DrawContext& dc) const;

    std::string m_text = "Text";  // GBK bytes
    ColorRef m_textColour = 0;

private:
    void FitBox(int width, int height);
};
