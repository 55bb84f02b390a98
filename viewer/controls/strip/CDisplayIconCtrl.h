#pragma once
// The thumbnail strip DisplayIcon: the thumbnails of one series of a study open in
// a view control of this process, in equal squares page by page, numbered by stack
// position; a click selects and raises SelectChange. It keeps the study handle and
// the series index, never an image: every drawing, click and lookup finds the
// stack again through the handle table, so a closed study or a deleted image
// leaves it empty instead of on freed memory. A picture that cannot be shown has its
// square say why, in brief. Reads thumbnails and those words only while it holds an
// image's busy bit; never changes an image, never waits and never serves events.
// User-interface thread only (the thread that alone changes the stack links).

#include "viewer/controls/strip/IconStrip.h"

#include "platform/automation/DispatchObject.h"
#include "platform/automation/EventSource.h"
#include "platform/handles/HandleTable.h"
#include "viewer/image/DrawUtil.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <vector>

class CImageObject;

class CDisplayIconCtrl : public QWidget, public platform::DispatchObject<CDisplayIconCtrl> {
public:
    enum EventId : platform::DispId { EVENT_SelectChange = 1 };

    explicit CDisplayIconCtrl(QWidget* parent = nullptr);
    ~CDisplayIconCtrl() override;

    static const platform::DispatchTable& Dispatch();
    static const platform::EventSet& EventDecls();

    // Properties 1-6.
    std::int32_t GetIconSum() const { return m_strip.iconSum; }
    void SetIconSum(std::int32_t v) { m_strip.iconSum = v; SetModifiedFlag(); }
    std::int32_t GetImPos() const { return m_strip.imPos; }
    void SetImPos(std::int32_t v) { m_strip.imPos = v; SetModifiedFlag(); }
    std::int32_t GetImSum() const { return m_strip.imSum; }
    void SetImSum(std::int32_t v) { m_strip.imSum = v; SetModifiedFlag(); }
    std::int32_t GetImRow() const { return m_strip.Rows(); }
    void SetImRow(std::int32_t v) { m_strip.SetRows(v); SetModifiedFlag(); }
    std::int32_t GetImSelect() const { return m_strip.imSelect; }
    void SetImSelect(std::int32_t v);
    std::int32_t GetSeltotle() const { return m_strip.seltotle; }
    void SetSeltotle(std::int32_t v);

    // Methods 7-11 and the about box.
    bool SetIcon(std::int32_t hd, std::int32_t series);
    bool Update(std::int32_t icon);
    bool SetPos(std::int32_t pos);
    std::int32_t GetIcon(std::int32_t select);
    bool Update1(std::int32_t hd);
    void AboutBox();

    const IconStrip& Strip() const { return m_strip; }
    // The strip as drawn now (tests and the screenshot tool).
    QImage Render();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The images of the stack shown, head first; empty when the study is gone, the
    // slot is empty or no series was set. Walked without the image lock (see source).
    std::vector<CImageObject*> Stack() const;
    bool HasSeries() const { return m_study != 0; }
    void Redraw();
    void Draw(QPainter& painter, const std::vector<CImageObject*>& stack);

    IconStrip m_strip;
    platform::Handle m_study = 0;  // a StudyHandle of a view control; 0: no series
    int m_series = -1;
    CViewFont m_font;
};
