#pragma once
// The histogram control HistogramView: draws the grey-level histogram of an image
// as a bar chart with labelled axes. SetHistogram takes over a histogram block
// (global memory, as the view control's GetHistogram makes it) and frees the
// previous one with its region handle; a handle that is no such block is refused
// and nothing is freed. User-interface thread only.

#include "viewer/controls/histogram/HistogramChart.h"

#include "platform/automation/DispatchObject.h"
#include "platform/automation/EventSource.h"
#include "viewer/image/DrawUtil.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <optional>

class CHistogramViewCtrl : public QWidget, public platform::DispatchObject<CHistogramViewCtrl> {
public:
    explicit CHistogramViewCtrl(QWidget* parent = nullptr);
    ~CHistogramViewCtrl() override;

    static const platform::DispatchTable& Dispatch();
    static const platform::EventSet& EventDecls();

    bool SetHistogram(std::int32_t hist);
    void AboutBox();

    platform::Handle Block() const { return m_block; }
    // The off-screen chart; null until drawn, dropped on resize and on a new block.
    const QImage* Bitmap() const { return m_bitmap ? &*m_bitmap : nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FreeBlock();
    void DrawChart();

    platform::Handle m_block = 0;
    std::optional<HistogramData> m_data;  // what the block held when it was taken
    std::optional<QImage> m_bitmap;
    CViewFont m_font;
};
