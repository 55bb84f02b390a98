#pragma once
// The page tab control PageLable: a vertical strip of numbered page cells with
// scroll arrows; the host sets the page count (totle), the top page (pos) and the
// selected page (select), and a click on a cell selects its page and raises
// CurrentPage. The rules live in PageStrip; this class is the automation face and
// the window that draws the strip into a cached image with a CSimSunFont. UI thread
// only; events are raised synchronously inside the call or click.

#include "tabs/PageStrip.h"

#include "common/simsun_font/CSimSunFont.h"
#include "platform/automation/DispatchObject.h"
#include "platform/automation/EventSource.h"

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <cstdint>

class CPageLableCtrl : public QWidget, public platform::DispatchObject<CPageLableCtrl>, private IPageStripEvents {
    Q_OBJECT
public:
    enum EventId : platform::DispId { EVENT_CurrentPage = 1 };
    static constexpr int kFontHeight = 12;

    explicit CPageLableCtrl(QWidget* parent = nullptr);
    ~CPageLableCtrl() override;

    static const platform::DispatchTable& Dispatch();
    static const platform::EventSet& EventDecls();

    // Properties totle (1), pos (2), select (3); see PageStrip for the setters' rules.
    std::int32_t GetTotle() const { return m_strip.Totle(); }
    void SetTotle(std::int32_t totle) { SyncHeight(); m_strip.SetTotle(totle); }
    std::int32_t GetPos() const { return m_strip.Pos(); }
    void SetPos(std::int32_t pos) { SyncHeight(); m_strip.SetPos(pos); }
    std::int32_t GetSelect() const { return m_strip.Select(); }
    void SetSelect(std::int32_t select) { SyncHeight(); m_strip.SetSelect(select); }
    void AboutBox();

    const PageStrip& Strip() const { return m_strip; }
    const CSimSunFont& Font() const { return m_font; }
    // The cached picture of the strip, drawn now when there is none.
    const QImage& Picture();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void CurrentPage(std::int32_t pageno) override;
    void Redraw() override;
    void Modified() override { SetModifiedFlag(); }
    // The rules work with the client height of the moment (a hidden window gets its
    // resize event only when shown).
    void SyncHeight() { m_strip.SetHeight(height()); }

    PageStrip m_strip;
    CSimSunFont m_font;
    QImage m_cache;  // null when dropped
};
