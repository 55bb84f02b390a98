/*
 * Keeps frames in a doubly linked chain through private next and previous pointers: the insert
 * methods splice a frame in beside this one, Unlink splices this one out and deletes it,
 * DestroyChain deletes every frame from the head on, and Count walks the next links. Each frame
 * frees its own thumbnail handle when it is destroyed.
 */
#include "capture/tools/records/CapturedFrame.h"

#include "platform/handles/GlobalMemory.h"

namespace grapnel {

// Touches no links, so a frame still in a chain is removed through Unlink or DestroyChain; a bare
// delete would leave its neighbours pointing at it.
CapturedFrame::~CapturedFrame()
{
    if (thumbnail != 0)
        platform::GlobalMemory::Free(thumbnail);
}

CapturedFrame* CapturedFrame::GetHead()
{
    CapturedFrame* frame = this;
    while (frame->m_prev != nullptr)
        frame = frame->m_prev;
    return frame;
}

CapturedFrame* CapturedFrame::GetTail()
{
    CapturedFrame* frame = this;
    while (frame->m_next != nullptr)
        frame = frame->m_next;
    return frame;
}

CapturedFrame* CapturedFrame::InsertBefore(CapturedFrame* frame)
{
    if (frame == nullptr)
        return nullptr;
    // The frame's old links are overwritten rather than unlinked, so it must not sit in another
    // chain.
    frame->m_prev = m_prev;
    frame->m_next = this;
    if (m_prev != nullptr)
        m_prev->m_next = frame;
    m_prev = frame;
    return frame;
}

CapturedFrame* CapturedFrame::InsertAfter(CapturedFrame* frame)
{
    if (frame == nullptr)
        return nullptr;
    frame->m_next = m_next;
    frame->m_prev = this;
    if (m_next != nullptr)
        m_next->m_prev = frame;
    m_next = frame;
    return frame;
}

CapturedFrame* CapturedFrame::Unlink()
{
    CapturedFrame* prev = m_prev;
    CapturedFrame* next = m_next;
    if (prev != nullptr)
        prev->m_next = next;
    if (next != nullptr)
        next->m_prev = prev;
    m_prev = m_next = nullptr;
    // After this only the locals prev and next are used; a frame with no neighbours returns null.
    delete this;
    return prev != nullptr ? prev : next;
}

void CapturedFrame::DestroyChain(CapturedFrame* any)
{
    if (any == nullptr)
        return;
    // Starting from the head reaches every frame whichever one was passed; next is read before
    // each delete.
    CapturedFrame* frame = any->GetHead();
    while (frame != nullptr) {
        CapturedFrame* next = frame->m_next;
        delete frame;
        frame = next;
    }
}

int CapturedFrame::Count(CapturedFrame* head)
{
    int count = 0;
    for (CapturedFrame* frame = head; frame != nullptr; frame = frame->GetNext())
        ++count;
    return count;
}

}  // namespace grapnel
