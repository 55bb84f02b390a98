#pragma once
// An image drawn into a report print request (PrintImage): its display picture
// fitted into the request's rectangle, then, unless the overlay is hidden, its
// shapes, corner texts, ruler, curve and window texts in a font scaled to the
// print, as the cell draws them on the screen. The module's overlay font and line
// height are the print's while it draws and the screen's again afterwards.
// User-interface thread; the caller holds the image's busy bit.

class CImageObject;
struct PrintRequestBlock;

void DrawReportPrint(CImageObject& image, const PrintRequestBlock& block, bool overlayHidden);
