#pragma once
// The main window's geometry in twips: the tab strip SSTab1 and every panel
// control by name (children relative to their container), the column widths of
// the list views, the layout counters init_flags1-4/6 and the last size change.
// FormResize and the five layout procedures move and grow the controls by
// differences from the design geometry; panels of hidden tabs are laid out when
// their tab is first shown (LayoutIfDue). One-time set-ups run through the
// callbacks given. Plain data, UI thread; never fails (sizes may go below zero in
// the model; Clamped() keeps what is applied to widgets at zero or more).

#include "workstation/core/TwipsRect.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class WorkstationLayout {
public:
    enum Tab : int { kWorklistTab = 0, kWriteTab = 1, kFormatTab = 2, kImageTab = 3, kAnalysisTab = 4, kCaptureTab = 5 };

    // One-time set-ups of the panels, run from inside the layout procedures.
    struct SetUps {
        std::function<void()> worklist;  // input-method option, tree roots
        std::function<void()> write;     // empty the content viewer
        std::function<void()> format;    // new format, design off, parts list
        std::function<void()> image;     // display mode 0
        std::function<void()> capture;   // capture folders
    };

    // The design geometry: tab strip 9330 x 9450 at (0, 0).
    WorkstationLayout();

    void SetSetUps(SetUps setUps) { m_setUps = std::move(setUps); }

    // Window (outer) size in twips; lays out the showing tab at once and marks tabs
    // 0-3 for layout.
    void FormResize(double windowWidth, double windowHeight, int showingTab);
    // The tab switch: lays out a tab whose counter is below 100 with the change it
    // is owed: the sum of the changes since it was last laid out. True when it laid out.
    bool LayoutIfDue(int tab);

    void LayoutWorklistPanel(std::int32_t widthChange, std::int32_t heightChange);
    void LayoutWritePanel(std::int32_t widthChange, std::int32_t heightChange);
    void LayoutFormatPanel(std::int32_t widthChange, std::int32_t heightChange);
    void LayoutImagePanel(std::int32_t widthChange, std::int32_t heightChange);
    void LayoutCapturePanel(std::int32_t widthChange, std::int32_t heightChange);

    const TwipsRect& Rect(const std::string& name) const { return m_rects.at(name); }
    TwipsRect& MutableRect(const std::string& name) { return m_rects.at(name); }
    const std::map<std::string, TwipsRect>& Rects() const { return m_rects; }
    // Column widths (index 0 = column 1) of a list view.
    const std::vector<double>& Columns(const std::string& listView) const { return m_columns.at(listView); }
    std::vector<double>& MutableColumns(const std::string& listView) { return m_columns.at(listView); }
    // The container each control is placed in ("SSTab1" for the tab strip's pages, "" for the strip).
    const std::string& Container(const std::string& name) const { return m_containers.at(name); }
    // The page of SSTab1 a control (or its container) sits on, -1 for the strip itself.
    int TabOf(const std::string& name) const;

    std::int32_t init_flags1 = 0;
    std::int32_t init_flags2 = 0;
    std::int32_t init_flags3 = 0;
    std::int32_t init_flags4 = 0;
    std::int32_t init_flags6 = 0;
    std::int32_t StoredWidthChange() const { return m_widthChange; }
    std::int32_t StoredHeightChange() const { return m_heightChange; }

    // Whether the "写报告" page strip SSTab2 shows its page 1 (Command3 enabled then).
    int m_writePageShown = 0;
    bool Command3Enabled() const { return m_command3Enabled; }

    // A rectangle with negative sizes cut to zero, for applying to a widget.
    static TwipsRect Clamped(const TwipsRect& rect);

private:
    void Place(const std::string& name, const std::string& container, int tab, TwipsRect rect);
    void SetColumns(const std::string& listView, std::vector<double> widths);
    // Column rule: column 2 is its design width, at most (width - 100 - column 1) /
    // divisor; column 3 takes the rest.
    void ApplyColumnRule(const std::string& listView, int divisor);
    std::int32_t* Counter(int tab);
    // Lays out a tab with the change it is owed.
    void LayOut(int tab);

    std::map<std::string, TwipsRect> m_rects;
    std::map<std::string, std::string> m_containers;
    std::map<std::string, int> m_tabs;
    std::map<std::string, std::vector<double>> m_columns;
    std::map<std::string, std::vector<double>> m_designColumns;
    std::int32_t m_widthChange = 0;  // the last change
    std::int32_t m_heightChange = 0;
    struct Change {
        std::int32_t width = 0, height = 0;
    };
    std::array<Change, 6> m_owed{};  // per tab: the changes since its last layout
    bool m_command3Enabled = false;
    SetUps m_setUps;
};
