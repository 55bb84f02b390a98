#pragma once
// The tool palette menubar without its window: the three tool bars with every
// button's key, tip, kind, code, down and enabled state, the group, check and
// push behaviour and the release rules of a press, the view-mode options Option2,
// the tab strip's availability, SetupButtonStatus and the two direct buttons of
// tab 3. Every press ends in the main window's menubar_TransStatus. Owns its state
// only; the viewer and the host outlive it. UI thread only; nothing here fails.

#include <QtCore/QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

struct WorkstationState;
class IPaletteHost;
class IPaletteViewer;

class ToolPaletteLogic {
public:
    enum class Bar { Toolbar1 = 0, Toolbar2 = 1, Toolbar4 = 2 };
    enum class Kind { Group, Check, Push };

    struct Button {
        QString key;
        QString tip;
        Kind kind = Kind::Push;
        std::int32_t code = 0;
        int group = 0;  // group buttons of one group share a number; 0 for the others
        bool down = false;
        bool enabled = true;
    };

    static constexpr int kTabCount = 4;
    static constexpr int kReportFormatTab = 2;  // of the main window
    static const std::array<QString, kTabCount> kTabCaptions;
    static const std::array<QString, 4> kViewModeCaptions;  // Option2, index order

    ToolPaletteLogic(WorkstationState& state, IPaletteHost& host, IPaletteViewer& viewer);

    // Form_Load / Form_Unload: menubar_flags.
    void Load();
    void Unload();
    // Lower right of the main window, 100 twips in from its edges.
    static std::pair<double, double> Placement(double mainWidth, double mainHeight, double width, double height);

    // ButtonClick of the tool bars, by key; an unknown key does nothing.
    void Toolbar1Click(const QString& key);
    void Toolbar2Click(const QString& key);
    void Toolbar4Click(const QString& key);
    // Presses the button at 1-based position `pos` of a tool bar (the face's clicks).
    void Press(Bar bar, int pos);
    void Option2_Click(int index);

    void SetupButtonStatus(std::int32_t flags);

    // "删除叠加图形" and "将选中图象插报告".
    void Command4_Click();
    void Command6_Click();

    // The tab strip: a tab is choosable only while the strip and the tab are enabled.
    bool SelectTab(int tab);
    int CurrentTab() const { return m_currentTab; }
    bool TabStripEnabled() const { return m_tabStripEnabled; }
    bool TabEnabled(int tab) const { return m_tabEnabled[static_cast<std::size_t>(tab)]; }

    const std::vector<Button>& Buttons(Bar bar) const { return m_bars[static_cast<std::size_t>(bar)]; }
    const Button* Find(const QString& key) const;
    int ViewMode() const { return m_viewMode; }
    bool ViewModeEnabled(int index) const { return m_viewModeEnabled[static_cast<std::size_t>(index)]; }
    bool InsertEnabled() const { return m_insertEnabled; }

    std::int32_t ButtonIndex() const { return m_buttonIndex; }
    std::int32_t CurrButtonStatus() const { return m_currButtonStatus; }

    // Run after every change of state (the face redraws); `hide` hides the palette;
    // `tabShown` runs when the current tab changes (tabs 1 and 2 fill themselves).
    std::function<void()> changed;
    std::function<void()> hide;
    std::function<void(int tab)> tabShown;

private:
    void Click(Bar bar, const QString& key);
    Button* At(Bar bar, int pos);
    Button* FindIn(Bar bar, const QString& key);
    void SetDown(Bar bar, const QString& key, bool down);
    void SetRangeDown(Bar bar, int first, int last, bool down);
    void SetEnabled(Bar bar, std::initializer_list<int> positions, bool enabled);
    void SetRangeEnabled(Bar bar, int first, int last, bool enabled);
    void LeaveDisabledTab();
    void Send(std::int32_t code);
    void Changed();

    WorkstationState& m_state;
    IPaletteHost& m_host;
    IPaletteViewer& m_viewer;
    std::array<std::vector<Button>, 3> m_bars;
    bool m_tabStripEnabled = true;
    std::array<bool, kTabCount> m_tabEnabled{true, true, true, true};
    int m_currentTab = 0;
    int m_viewMode = 0;
    std::array<bool, 4> m_viewModeEnabled{true, true, true, true};
    bool m_insertEnabled = false;
    std::int32_t m_buttonIndex = 0;
    std::int32_t m_currButtonStatus = 0;
};
