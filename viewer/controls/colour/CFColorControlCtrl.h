#pragma once
// The colour control FColorControl: a vertical bar with two draggable markers, the
// lower and upper grey bounds; from a source table (a PaletteImage of a colour-table
// control) and the bounds it builds 256 output entries in one of three modes and
// hands them to its host as ChangePalette(PaletteEntries handle). The output
// entries are owned here and their handle stays valid until the control goes.
// The rules are ColourBar's. User-interface thread only.

#include "viewer/controls/colour/ColourBar.h"
#include "viewer/controls/colour/PaletteHandles.h"

#include "platform/automation/DispatchObject.h"
#include "platform/automation/EventSource.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>

class CFColorControlCtrl : public QWidget, public platform::DispatchObject<CFColorControlCtrl> {
public:
    enum EventId : platform::DispId { EVENT_ChangePalette = 1 };

    explicit CFColorControlCtrl(QWidget* parent = nullptr);
    ~CFColorControlCtrl() override;

    static const platform::DispatchTable& Dispatch();
    static const platform::EventSet& EventDecls();

    std::int32_t GetColorHD() const { return m_bar.ColorHD(); }
    void SetColorHD(std::int32_t value);
    std::int32_t GetStartGray() const { return m_bar.StartGray(); }
    void SetStartGray(std::int32_t value);
    std::int32_t GetEndGray() const { return m_bar.EndGray(); }
    void SetEndGray(std::int32_t value);
    // hd names a PaletteImage (or is 0); a value that names none is refused (FALSE)
    // and the source becomes none.
    bool SetColor(std::int32_t hd);
    void SetMode(std::int32_t mode);
    void AboutBox();

    const ColourBar& Bar() const { return m_bar; }
    // The output entries and their handle; null and 0 before the first SetColor.
    const colour::PaletteEntries* Output() const { return m_output.get(); }
    platform::Handle OutputHandle() const { return m_outputHandle; }
    // The bar as drawn now (tests and the screenshot tool).
    QImage Render();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool MakeOutput();
    // Rebuilds the output from the source and raises ChangePalette.
    void RebuildTable();

    ColourBar m_bar;
    platform::Handle m_source = 0;
    std::shared_ptr<colour::PaletteEntries> m_output;
    platform::Handle m_outputHandle = 0;
    QImage m_offscreen;  // dropped on resize
};
