#pragma once
// The region split dialog groupboxdlg ("区域拆分") without its window: direction
// "横向" (1, chosen at start) or "纵向" (0), the count bar HScroll1 (1 to 50,
// large step 4) shown in Label1, and "确定" splitting the selected region of the
// format (SplitRegion, then Redraw(0)). UI thread only.

#include <QtCore/QString>

#include <cstdint>
#include <functional>

class IReportFormatControl;

class RegionSplitLogic {
public:
    static constexpr int kMinCount = 1;
    static constexpr int kMaxCount = 50;
    static constexpr int kLargeChange = 4;

    explicit RegionSplitLogic(IReportFormatControl& format);

    void HScroll1_Change(int value);
    void Option1_Click(int index);  // 0 "横向", 1 "纵向"
    void Command1_Click();          // "确定"
    void Command2_Click();          // "取消"

    int ScrollValue() const { return m_value; }
    const QString& Label1() const { return m_label; }
    bool Horizontal() const { return m_horizontal; }

    // Set by the window: close it.
    std::function<void()> close;

private:
    IReportFormatControl& m_format;
    int m_value = kMinCount;
    QString m_label = QStringLiteral("1");
    bool m_horizontal = true;
};
