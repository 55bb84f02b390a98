/*
 * Steps an image's frame by a signed delta with wrapping and decodes that frame under the image's
 * busy bit. Images deeper than 8 bits are then re-rendered through a one-shot LUT pass.
 */
#include "viewer/image/cells/FrameStep.h"

#include "viewer/image/CImageObject.h"
#include "viewer/image/loading/CLoadingImage.h"
#include "viewer/image/loading/CLutControl.h"

int WrappedFrame(int current, int delta, int frames) {
    if (frames < 1) return 0;
    int frame = (current + delta) % frames;
    // C++ % keeps the dividend's sign: (0 − 1) % 30 is −1, which wraps to 29.
    if (frame < 0) frame += frames;
    return frame;
}

bool StepImageFrame(CImageObject* image, int delta) {
    if (image == nullptr || image->m_numberOfFrames < 2) return false;
    const int frame = WrappedFrame(image->m_currentFrame, delta, image->m_numberOfFrames);
    if (!image->TryAcquireBusy()) return false;
    CLoadingImage loader;
    loader.ReadImageFrame(image, frame);
    image->m_currentFrame = frame;
    image->ReleaseBusy();
    if (image->m_bitsAllocated > 8) {
        CLutControl lut;
        lut.ApplyNow(image);
        lut.Stop();
    }
    return true;
}
