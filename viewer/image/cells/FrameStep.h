#pragma once
// The one-shot frame step of the frame tool bar, for the cine player to reuse:
// moves an image to the next or previous frame (wrapping at both ends), decodes
// that frame into its buffers under the busy bit and renders the display
// picture of deeper images with their window. User-interface or cine thread;
// false when the image is busy, has fewer than 2 frames or is none.

class CImageObject;

// The frame index after stepping by delta from the current one, wrapped.
int WrappedFrame(int current, int delta, int frames);
bool StepImageFrame(CImageObject* image, int delta);
