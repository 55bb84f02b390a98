/*
 * Draws the print page on paper. PrintPageOnPaper opens a QPainter on a high-resolution default
 * printer or a PDF target, DrawPageOnPaper lays out the paper cells, and DrawCellItems places each
 * chain's items in an area inset by one pixel.
 */
#include "viewer/controls/print/PrintPaper.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>

void DrawCellItems(QPainter& painter, const PrintPageModel::Chain& chain, const Rect& cell, bool overlayHidden,
                   const CViewFont* font)
{
    const Rect area{cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1};
    const std::vector<Rect> places = PrintPageModel::ItemPlaces(area, int(chain.size()));
    // ItemPlaces gives at most nine places and never more than the chain holds, so indexing the
    // chain by k stays in range and items past the ninth are not drawn.
    for (std::size_t k = 0; k < places.size(); ++k)
        chain[k]->Draw(painter, places[k], font, overlayHidden);
}

void DrawPageOnPaper(QPainter& painter, int pageWidth, int pageHeight, const PrintPageModel& page)
{
    const std::vector<Rect> cells = PrintPageModel::PaperCells(pageWidth, pageHeight, page.Cols(), page.Rows());
    if (cells.empty())
        return;
    CViewFont font;
    // The text height follows the first cell's height, one 24th of it and never under 2.
    font.SetFont(QStringLiteral("宋体"), std::max(2, (cells[0].Height()) / 24));
    for (int i = 0; i < int(cells.size()) && i < page.CellCount(); ++i) {
        DrawCellItems(painter, page.Cell(i), cells[std::size_t(i)], page.OverlayHidden(), &font);
    }
}

bool PrintPageOnPaper(const PrintPageModel& page, const PrintTarget& target)
{
    std::unique_ptr<QPrinter> printer;
    if (target.pdfPath.isEmpty()) {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull())
            return false;
        printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    } else {
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(target.pdfPath);
        printer->setResolution(target.resolution);
        // For a PDF the whole page, margins included, is the drawing area, at the target's
        // resolution.
        printer->setFullPage(true);
    }
    printer->setDocName(QString());
    QPainter painter;
    if (!painter.begin(printer.get()))
        return false;
    DrawPageOnPaper(painter, printer->width(), printer->height(), page);
    // The result of end tells whether the page was produced.
    return painter.end();
}
