#pragma once
// An owner window for layers in tests: a fixed client rectangle, and a record
// of invalidations, capture changes and texts handed over for editing.

#include "viewer/image/annotation/CDrawText.h"
#include "viewer/image/annotation/IDrawOwner.h"

#include <memory>
#include <vector>

class RecordingDrawOwner : public IDrawOwner {
public:
    explicit RecordingDrawOwner(Rect client = Rect{0, 0, 400, 300}) : m_client(client) {}
    ~RecordingDrawOwner() override { mouse_capture::Release(this); }

    Rect ClientRect() const override { return m_client; }
    void InvalidateRect(const Rect& rect) override { m_invalidated.push_back(rect); }
    void InvalidateAll() override { ++m_invalidatedAll; }
    void SetCapture() override { mouse_capture::Set(this); ++m_captures; }
    void ReleaseCapture() override { mouse_capture::Release(this); }
    void PostEditShape(std::unique_ptr<CDrawText> text) override { m_posted.push_back(std::move(text)); }
    bool HasCapture() const { return mouse_capture::Holder() == this; }

    Rect m_client;
    std::vector<Rect> m_invalidated;
    int m_invalidatedAll = 0;
    int m_captures = 0;
    std::vector<std::unique_ptr<CDrawText>> m_posted;
};
