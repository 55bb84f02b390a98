#pragma once
// The state and rules of the page strip: the page count `totle`, the page in the
// top cell `pos`, the selected page `select`, the setters' rules (clamping,
// scrolling into view) and clicks on cells and arrows, for a strip of a given
// client height. It raises CurrentPage and asks for redraws through IPageStripEvents.
// UI thread only. A negative `pos` is shown and clicked as 0; setting `select`
// while there is no page keeps it at 0 and raises nothing.

#include <cstdint>

class IPageStripEvents {
public:
    virtual ~IPageStripEvents() = default;
    virtual void CurrentPage(std::int32_t pageno) = 0;
    // The numbers changed: drop the cached picture and draw the strip now.
    virtual void Redraw() = 0;
    // A setter changed a property (the control's modified mark).
    virtual void Modified() = 0;
};

class PageStrip {
public:
    static constexpr int kTop = 10;
    static constexpr int kCell = 32;
    static constexpr int kLeft = 5;

    explicit PageStrip(IPageStripEvents& events) : m_events(events) {}

    void SetHeight(int height) { m_height = height; }
    int Height() const { return m_height; }
    // Cells that fit: (H - 10) div 32, never negative.
    int CellCount() const;

    std::int32_t Totle() const { return m_totle; }
    std::int32_t Pos() const { return m_pos; }
    std::int32_t Select() const { return m_select; }
    // `pos` as drawn and clicked: never below 0.
    std::int32_t ShownPos() const { return m_pos < 0 ? 0 : m_pos; }

    void SetTotle(std::int32_t totle);
    void SetPos(std::int32_t pos);
    void SetSelect(std::int32_t select);

    // A left-button press at client point (x, y). Ignored while a click of any page
    // strip of the process is being handled.
    void Click(int x, int y);

private:
    IPageStripEvents& m_events;
    int m_height = 0;
    std::int32_t m_totle = 0;
    std::int32_t m_pos = 0;
    std::int32_t m_select = 0;
};
