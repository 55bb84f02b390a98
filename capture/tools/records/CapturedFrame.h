#pragma once
// One saved frame of a capture series, a link of a doubly linked chain whose head
// is the newest frame ("next" runs from newer to older). The frame owns its
// thumbnail (a packed DIB handle, freed with the frame). Whoever holds the head
// owns the chain (the series record); Unlink destroys the frame it is called on.
// UI thread only.

#include "platform/handles/HandleTable.h"

#include <QtCore/QString>

namespace grapnel {

class CapturedFrame {
public:
    CapturedFrame() = default;
    ~CapturedFrame();
    CapturedFrame(const CapturedFrame&) = delete;
    CapturedFrame& operator=(const CapturedFrame&) = delete;

    CapturedFrame* GetNext() const { return m_next; }
    CapturedFrame* GetPrev() const { return m_prev; }
    // Follows the previous links to the first frame.
    CapturedFrame* GetHead();
    // Follows the next links to the last frame.
    CapturedFrame* GetTail();
    // Puts frame between this one and its previous one; returns it (null for null).
    CapturedFrame* InsertBefore(CapturedFrame* frame);
    // Puts frame between this one and its next one; returns it (null for null).
    CapturedFrame* InsertAfter(CapturedFrame* frame);
    // Joins the neighbours, destroys this frame and returns its previous frame when
    // there is one, else its next one.
    CapturedFrame* Unlink();

    // Destroys a whole chain given any of its frames (null does nothing).
    static void DestroyChain(CapturedFrame* any);
    // Frames from the head along the next links.
    static int Count(CapturedFrame* head);

    long number = 0;
    QString imageUid;
    QString fileName;
    platform::Handle thumbnail = 0;  // owned

private:
    CapturedFrame* m_next = nullptr;
    CapturedFrame* m_prev = nullptr;
};

}  // namespace grapnel
