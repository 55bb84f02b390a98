#pragma once
// The paper path of the print page: the page's cells drawn into a printer page,
// inset by 20 device pixels with the grid centred. The target is a seam: the
// default printer (through Qt PrintSupport, no dialog; no default printer prints
// nothing) or a PDF file, which tests and installs without a printer use.
// User-interface thread; the result says whether a page was produced.

#include "viewer/controls/print/PrintPageModel.h"

#include <QString>

class QPainter;

struct PrintTarget {
    QString pdfPath;      // empty: the default printer
    int resolution = 300;  // dots per inch of a PDF target
};

// Draws one cell's items, without frames, into a rectangle (paper, film box);
// without a font the texts are left out.
void DrawCellItems(QPainter& painter, const PrintPageModel::Chain& chain, const Rect& rect, bool overlayHidden,
                   const CViewFont* font);

// Draws every cell's items, without frames, into its paper rectangle.
void DrawPageOnPaper(QPainter& painter, int pageWidth, int pageHeight, const PrintPageModel& page);

// Prints one page on the target. False when no default printer exists or the
// target cannot be opened (nothing is printed then).
bool PrintPageOnPaper(const PrintPageModel& page, const PrintTarget& target);
