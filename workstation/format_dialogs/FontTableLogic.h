#pragma once
// The font table editor fontdlg ("编辑字体表") without its window: the rows of
// ListView1 ("序号", "字体名", "字高") filled from the format's FontEntry events,
// the edit box Text1 over the "字高" cell, the change counter, modle_flags and
// select_flags, and writing the table back to the format on "保存"/"确定". A size
// that is not a number from 1 to 32767 is refused with a message before anything
// is removed; the removal of the old table is bounded. UI thread only.

#include "workstation/core/TwipsRect.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class IFontChooser;
class IReportFormatControl;

class FontTableLogic {
public:
    struct Row {
        QString place;  // "序号": the row's place when it was added
        QString face;   // "字体名"
        QString size;   // "字高", as typed
    };
    // Where the list and the clicked cell lie, in twips: the list on the dialog,
    // the "字高" column and the row inside the list.
    struct CellGeometry {
        double listLeft = 0;
        double listTop = 0;
        double columnLeft = 0;
        double columnWidth = 0;
        double rowTop = 0;
        double rowHeight = 0;
    };

    FontTableLogic(IReportFormatControl& format, IFontChooser& fonts);

    // Public values: in, the place of the font to preselect (-1 none); out, the
    // place of the selected row. select_flags: 1 when left with Command4.
    std::int32_t modle_flags = -1;
    std::int32_t select_flags = 0;

    // Clears the list and fills it through ListFonts (its FontEntry events arrive
    // as AddFontRow inside the call).
    void Load();
    void AddFontRow(const QString& name, std::int32_t size);

    QString OkCaption() const;  // Command4: "保存" or "确定"
    const std::vector<Row>& Rows() const { return m_rows; }
    int Selected() const { return m_selected; }
    void Select(int row);
    int ChangeCount() const { return m_changes; }

    void Command1_Click();  // "插入新字体"
    void Command2_Click();  // "删除字体"
    void Command3_Click();  // "放弃"
    // "保存"/"确定": true when the dialog closed.
    bool Command4_Click();

    // The edit box over the "字高" cell.
    void ListView1_DblClick(const CellGeometry& cell);
    bool OverlayVisible() const { return m_overlayVisible; }
    const TwipsRect& OverlayRect() const { return m_overlayRect; }
    const QString& OverlayText() const { return m_overlayText; }
    void Text1_Change(const QString& text);
    void Text1_LostFocus() { m_overlayVisible = false; }

    // Widths of "字体名" and "字高" for a list of listWidth with a "序号" column of
    // placeWidth (twips).
    static std::pair<double, double> ColumnWidths(double listWidth, double placeWidth);

    // Set by the window: close it.
    std::function<void()> close;

    // How many fonts past the listed ones RemoveFont may still remove.
    static constexpr int kRemoveMargin = 16;

private:
    IReportFormatControl& m_format;
    IFontChooser& m_fonts;
    std::vector<Row> m_rows;
    int m_selected = -1;
    int m_changes = 0;
    int m_listed = 0;
    bool m_overlayVisible = false;
    TwipsRect m_overlayRect;
    QString m_overlayText;
};
