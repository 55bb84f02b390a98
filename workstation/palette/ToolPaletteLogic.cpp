/*
 * Builds the three tool bars in the constructor and keeps each button's down and enabled state for
 * the palette's face. A press, by key or by 1-based position, first applies the button's kind (a
 * group button releases the rest of its group, a check button toggles, a push button stays up),
 * then release rules that keep zoom/pan/mag, the measurement tools and the selector/setw/l pair
 * from being down together, then records code and status and reports the code to the host's
 * menubar_TransStatus. SetupButtonStatus enables buttons and tabs from what the viewer reports
 * about studies and the current image.
 */
#include "workstation/palette/ToolPaletteLogic.h"

#include "workstation/core/WorkstationState.h"
#include "workstation/palette/IPaletteHost.h"
#include "workstation/palette/IPaletteViewer.h"

namespace {

using Kind = ToolPaletteLogic::Kind;
using Button = ToolPaletteLogic::Button;

// Each button starts enabled; group is 0 and down is false unless given.
Button Make(const char* key, const char* tip, Kind kind, std::int32_t code, int group = 0, bool down = false)
{
    return Button{QString::fromUtf8(key), QString::fromUtf8(tip), kind, code, group, down, true};
}

// Groups: zoom/pan/mag, the nine measurement tools, "selector", "setw/l".
constexpr int kZoomGroup = 1;
constexpr int kMeasureGroup = 2;
constexpr int kSelectorGroup = 3;
constexpr int kWindowGroup = 4;

// GetInfo indexes of the view control.
constexpr std::int32_t kInfoStudyCount = 12;
// Asked with handle 0; SetupButtonStatus takes an answer of -1 as no current image and otherwise
// uses the answer as the handle for kInfoSamplesPerPixel.
constexpr std::int32_t kInfoCurrentImage = -1;
// An answer above 1 is treated as a colour image.
constexpr std::int32_t kInfoSamplesPerPixel = 4;

}  // namespace

// Indexed 0 to 3, the same indexes SelectTab and the tab flags use.
const std::array<QString, ToolPaletteLogic::kTabCount> ToolPaletteLogic::kTabCaptions{
    QStringLiteral("工具条"), QStringLiteral("伪彩色"), QStringLiteral("窗宽/窗位"), QStringLiteral("观察方式")};
const std::array<QString, 4> ToolPaletteLogic::kViewModeCaptions{QStringLiteral("检查"), QStringLiteral("比较"),
                                                                 QStringLiteral("堆栈"), QStringLiteral("序列")};

ToolPaletteLogic::ToolPaletteLogic(WorkstationState& state, IPaletteHost& host, IPaletteViewer& viewer)
    : m_state(state), m_host(host), m_viewer(viewer)
{
    // The order in each bar fixes the 1-based positions used by Press and the setters: Toolbar1
    // positions 1-3 are zoom, pan and mag; Toolbar2 positions 1-9 are the measurement tools, 10-11
    // delete and send, 12 key.
    m_bars[0] = {
        Make("zoom", "缩放", Kind::Group, 101, kZoomGroup),
        Make("pan", "漫游", Kind::Group, 102, kZoomGroup),
        Make("mag", "放大镜", Kind::Group, 103, kZoomGroup),
        Make("fit", "自动调整合适大小", Kind::Push, 104),
        Make("reverse", "左右翻转", Kind::Push, 105),
        Make("filp", "上下翻转", Kind::Push, 106),
        Make("inverse", "负片显示", Kind::Push, 107),
        Make("rotateright", "顺时针旋转90度", Kind::Push, 108),
        Make("rotateleft", "逆时针旋转90度", Kind::Push, 109),
        Make("copy", "复制图片到剪贴板", Kind::Push, 110),
        Make("print", "打印", Kind::Push, 305),
        Make("convert", "转换格式", Kind::Push, 112),
    };
    m_bars[1] = {
        Make("line", "线段", Kind::Group, 201, kMeasureGroup),
        Make("text", "文本", Kind::Group, 202, kMeasureGroup),
        Make("memory", "内存型文本", Kind::Group, 203, kMeasureGroup),
        Make("caliper", "测距器", Kind::Group, 204, kMeasureGroup),
        Make("angle", "测角器", Kind::Group, 205, kMeasureGroup),
        Make("lens", "lens", Kind::Group, 206, kMeasureGroup),
        Make("rolround", "画圆形", Kind::Group, 207, kMeasureGroup),
        Make("rolsquare", "画方形", Kind::Group, 208, kMeasureGroup),
        Make("free", "画自由线段", Kind::Group, 209, kMeasureGroup),
        // The button deletes (code 306 opens the delete dialog): its tip says so.
        Make("delete", "删除", Kind::Push, 306),
        Make("send", "发送", Kind::Push, 311),
        Make("key", "索引图", Kind::Push, 302),
    };
    // Toolbar4 starts with selector down and overlay checked; its positions 5 and 6 are presetw/l
    // and reset.
    m_bars[2] = {
        Make("selector", "选择", Kind::Group, 401, kSelectorGroup, true),
        Make("selectall", "全选", Kind::Push, 402),
        Make("unselectall", "取消全选", Kind::Push, 403),
        Make("setw/l", "调整窗宽/窗位", Kind::Group, 404, kWindowGroup),
        Make("presetw/l", "预设窗宽/窗位", Kind::Push, 405),
        Make("reset", "复位", Kind::Push, 406),
        Make("layout", "编辑显示格式", Kind::Push, 407),
        Make("overlay", "覆盖图", Kind::Check, 408, 0, true),
    };
}

void ToolPaletteLogic::Load()
{
    // menubar_flags is 1 only between Load and Unload.
    m_state.menubar_flags = 1;
}

void ToolPaletteLogic::Unload()
{
    m_state.menubar_flags = 0;
}

std::pair<double, double> ToolPaletteLogic::Placement(double mainWidth, double mainHeight, double width,
                                                      double height)
{
    // Top-left coordinates; e.g. a 9000 by 7000 main window and a 2000 by 3000 palette give (6900,
    // 3900).
    return {mainWidth - width - 100, mainHeight - height - 100};
}

ToolPaletteLogic::Button* ToolPaletteLogic::At(Bar bar, int pos)
{
    auto& buttons = m_bars[static_cast<std::size_t>(bar)];
    // Positions below 1 or past the bar give nullptr, which every setter skips, so a range
    // reaching past a bar's end is cut off there.
    if (pos < 1 || pos > static_cast<int>(buttons.size()))
        return nullptr;
    return &buttons[static_cast<std::size_t>(pos - 1)];
}

ToolPaletteLogic::Button* ToolPaletteLogic::FindIn(Bar bar, const QString& key)
{
    for (Button& b : m_bars[static_cast<std::size_t>(bar)])
        if (b.key == key)
            return &b;
    return nullptr;
}

// Searches the bars in order and returns the first match.
const ToolPaletteLogic::Button* ToolPaletteLogic::Find(const QString& key) const
{
    for (const auto& buttons : m_bars)
        for (const Button& b : buttons)
            if (b.key == key)
                return &b;
    return nullptr;
}

void ToolPaletteLogic::SetDown(Bar bar, const QString& key, bool down)
{
    if (Button* b = FindIn(bar, key))
        b->down = down;
}

void ToolPaletteLogic::SetRangeDown(Bar bar, int first, int last, bool down)
{
    for (int pos = first; pos <= last; ++pos)
        if (Button* b = At(bar, pos))
            b->down = down;
}

void ToolPaletteLogic::SetEnabled(Bar bar, std::initializer_list<int> positions, bool enabled)
{
    for (int pos : positions)
        if (Button* b = At(bar, pos))
            b->enabled = enabled;
}

void ToolPaletteLogic::SetRangeEnabled(Bar bar, int first, int last, bool enabled)
{
    for (int pos = first; pos <= last; ++pos)
        if (Button* b = At(bar, pos))
            b->enabled = enabled;
}

void ToolPaletteLogic::Press(Bar bar, int pos)
{
    // A disabled button changes nothing and reports no code.
    if (const Button* b = At(bar, pos); b && b->enabled)
        Click(bar, b->key);
}

void ToolPaletteLogic::Toolbar1Click(const QString& key) { Click(Bar::Toolbar1, key); }
void ToolPaletteLogic::Toolbar2Click(const QString& key) { Click(Bar::Toolbar2, key); }
void ToolPaletteLogic::Toolbar4Click(const QString& key) { Click(Bar::Toolbar4, key); }

void ToolPaletteLogic::Click(Bar bar, const QString& key)
{
    // An unknown key changes nothing and reports nothing.
    Button* pressed = FindIn(bar, key);
    if (!pressed)
        return;

    // What the tool bar itself does before it reports the press.
    switch (pressed->kind) {
    case Kind::Group:
        // The release runs over the pressed button's bar only, and the button is then set down, so
        // pressing a down group button keeps it down.
        for (Button& b : m_bars[static_cast<std::size_t>(bar)])
            if (b.group == pressed->group)
                b.down = false;
        pressed->down = true;
        break;
    case Kind::Check: pressed->down = !pressed->down; break;
    case Kind::Push: pressed->down = false; break;
    }

    // The release rule of the key.
    const QString sel = QStringLiteral("selector");
    const QString wl = QStringLiteral("setw/l");
    if (bar == Bar::Toolbar1 && pressed->group == kZoomGroup) {
        if (key == QLatin1String("zoom"))
            pressed->down = true;
        SetDown(Bar::Toolbar4, sel, false);
        SetDown(Bar::Toolbar4, wl, false);
        SetRangeDown(Bar::Toolbar2, 1, 11, false);
    } else if (bar == Bar::Toolbar2) {
        SetDown(Bar::Toolbar4, sel, false);
        SetDown(Bar::Toolbar4, wl, false);
    } else if (bar == Bar::Toolbar4 && (key == sel || key == wl)) {
        pressed->down = true;
        SetDown(Bar::Toolbar4, key == sel ? wl : sel, false);
        SetRangeDown(Bar::Toolbar1, 1, 3, false);
        SetRangeDown(Bar::Toolbar2, 1, 11, false);
    }

    m_buttonIndex = pressed->code;
    // Print, send, delete and key leave the status from the previous press; any other press sets 1
    // when its button ended down and 0 when up.
    const bool keepsStatus = key == QLatin1String("print") || key == QLatin1String("send") ||
                             key == QLatin1String("delete") || key == QLatin1String("key");
    if (!keepsStatus)
        m_currButtonStatus = pressed->down ? 1 : 0;
    // The face redraws before the host hears the code.
    Changed();
    Send(m_buttonIndex);
}

void ToolPaletteLogic::Option2_Click(int index)
{
    // An index outside 0-3 is ignored without a report.
    if (index < 0 || index > 3)
        return;
    m_viewMode = index;
    // Modes 2 and 3 first switch to the selector, so two codes go out in order; e.g. index 3
    // reports 401 and then 2004.
    if (index == 2 || index == 3) {
        SetDown(Bar::Toolbar4, QStringLiteral("setw/l"), false);
        SetRangeDown(Bar::Toolbar1, 1, 3, false);
        SetRangeDown(Bar::Toolbar2, 1, 11, false);
        // The selection tool the 401 below chooses is shown down.
        SetDown(Bar::Toolbar4, QStringLiteral("selector"), true);
        m_buttonIndex = 401;
        // Selector was just set down, so this is always 1.
        m_currButtonStatus = FindIn(Bar::Toolbar4, QStringLiteral("selector"))->down ? 1 : 0;
        Changed();
        Send(401);
    }
    m_buttonIndex = 2001 + index;
    Changed();
    Send(m_buttonIndex);
}

void ToolPaletteLogic::SetupButtonStatus(std::int32_t flags)
{
    // Nonzero flags only disable the tab strip; buttons keep their states.
    if (flags != 0) {
        m_tabStripEnabled = false;
        Changed();
        return;
    }
    m_tabStripEnabled = true;
    // With no study (a count of 0 or less) the call with -1 turns the strip off, and then all view
    // modes are enabled.
    if (m_viewer.GetInfo(0, kInfoStudyCount) <= 0) {
        SetupButtonStatus(-1);
        m_viewModeEnabled.fill(true);
        Changed();
        return;
    }
    // Measurement tools are enabled only in view modes 0 and 1.
    SetRangeEnabled(Bar::Toolbar2, 1, 9, m_viewMode == 0 || m_viewMode == 1);
    SetEnabled(Bar::Toolbar4, {1, 2, 3, 4, 7, 8}, true);
    SetEnabled(Bar::Toolbar1, {1, 2, 3}, true);
    SetEnabled(Bar::Toolbar2, {10, 11}, true);
    m_viewModeEnabled.fill(true);

    const std::int32_t image = m_viewer.GetInfo(0, kInfoCurrentImage);
    m_insertEnabled = false;
    // Without a current image, tabs 1 and 2, Toolbar1 positions 4-12, key and presetw/l are
    // disabled.
    if (image == -1) {
        m_tabEnabled[2] = m_tabEnabled[1] = false;
        // Called after the tab flags change so a disabled current tab falls back to tab 0.
        LeaveDisabledTab();
        SetRangeEnabled(Bar::Toolbar1, 4, 12, false);
        SetEnabled(Bar::Toolbar2, {12}, false);
        SetEnabled(Bar::Toolbar4, {5}, false);
        Changed();
        return;
    }
    m_insertEnabled = m_host.InitFlags3() != 0;
    // Position 7 (inverse) is left to the colour check below.
    SetEnabled(Bar::Toolbar1, {4, 5, 6, 8, 9, 10, 11, 12}, true);
    SetEnabled(Bar::Toolbar2, {12}, true);
    // A colour image disables tabs 1 and 2, inverse, presetw/l and reset.
    const bool colour = m_viewer.GetInfo(image, kInfoSamplesPerPixel) > 1;
    m_tabEnabled[2] = m_tabEnabled[1] = !colour;
    LeaveDisabledTab();
    SetEnabled(Bar::Toolbar1, {7}, !colour);
    SetEnabled(Bar::Toolbar4, {5, 6}, !colour);
    Changed();
}

void ToolPaletteLogic::Command4_Click()
{
    m_viewer.CallAPI(3, 9, 0);
}

void ToolPaletteLogic::Command6_Click()
{
    // Works only when the last SetupButtonStatus found a current image and the host's InitFlags3
    // was nonzero.
    if (!m_insertEnabled)
        return;
    if (hide)
        hide();
    m_host.ShowMainTab(kReportFormatTab);
    m_state.EvenOpterFlags = 1;
    m_viewer.EvenPicture(0);
}

bool ToolPaletteLogic::SelectTab(int tab)
{
    // An index outside 0-3, a disabled strip or a disabled tab give false and leave the current
    // tab as it was.
    if (tab < 0 || tab >= kTabCount || !m_tabStripEnabled || !m_tabEnabled[static_cast<std::size_t>(tab)])
        return false;
    if (tab != m_currentTab) {
        m_currentTab = tab;
        Changed();
    }
    // Runs on every successful selection, reselecting the current tab included.
    if (tabShown)
        tabShown(tab);
    return true;
}

void ToolPaletteLogic::LeaveDisabledTab()
{
    // A tab that cannot be chosen is not left showing either.
    if (!m_tabEnabled[static_cast<std::size_t>(m_currentTab)])
        m_currentTab = 0;
}

void ToolPaletteLogic::Send(std::int32_t code)
{
    // Every reported code passes through here.
    m_host.menubar_TransStatus(code);
}

void ToolPaletteLogic::Changed()
{
    if (changed)
        changed();
}
