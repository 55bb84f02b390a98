#pragma once
// The study tab control StudyPageLable: the studies the workstation has open, one
// tab each, with every study's information record, series UIDs and the
// presentation state of each image; the host builds a study field by field and
// commits it with InsertPage. The rules live in StudyTabStrip; this class is the
// automation face (dispatch table, events) and the window that draws the strip
// into a cached image. UI thread only; events are raised synchronously inside the
// call (or click) that causes them. Failures are FALSE / 0 / empty results.

#include "tabs/StudyTabStrip.h"

#include "platform/automation/DispatchObject.h"
#include "platform/automation/EventSource.h"

#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <optional>

class CStudyPageLableCtrl : public QWidget,
                            public platform::DispatchObject<CStudyPageLableCtrl>,
                            private IStudyTabEvents {
    Q_OBJECT
public:
    enum EventId : platform::DispId {
        EVENT_CurrentStudy = 1,
        EVENT_CreateStudy = 2,
        EVENT_CloseStudy = 3,
        EVENT_SaveModify = 4,
        EVENT_GetSeries = 5,
        EVENT_EvenInfo = 6,
    };
    static constexpr int kFontHeight = 16;

    explicit CStudyPageLableCtrl(QWidget* parent = nullptr);
    ~CStudyPageLableCtrl() override;

    static const platform::DispatchTable& Dispatch();
    static const platform::EventSet& EventDecls();

    // Property selectflags (DISPID 1): while not 0 clicks, CloseStudy, ClosePage,
    // DeletePicture and DeleteSeries are refused.
    std::int32_t GetSelectflags() const { return m_strip.SelectFlags(); }
    void SetSelectflags(std::int32_t flags);

    // Methods, DISPIDs 2-22 (see StudyTabStrip for each one's rules).
    bool CreatePage() { return m_strip.CreatePage(); }
    bool InsertPage() { return m_strip.InsertPage(); }
    bool SetParamString(std::int32_t command, const QString& message) { return m_strip.SetParamString(command, message); }
    bool SetParamLong(std::int32_t command, std::int32_t lmdata) { return m_strip.SetParamLong(command, lmdata); }
    bool SetParamDouble(std::int32_t command, double dmdata) { return m_strip.SetParamDouble(command, dmdata); }
    bool SetStudy(std::int32_t HD) { return m_strip.SetStudy(HD); }
    std::int32_t GetParamLong(const QString& ID, std::int32_t command) { return m_strip.GetParamLong(ID, command); }
    double GetParamDouble(const QString& ID, std::int32_t command) { return m_strip.GetParamDouble(ID, command); }
    QString GetParamString(const QString& ID, std::int32_t command) { return m_strip.GetParamString(ID, command); }
    std::int32_t GetPageCount() { return m_strip.GetPageCount(); }
    bool FindStudy(const QString& UID) { return m_strip.FindStudy(UID); }
    // Asks with the close dialog (or the asker a test installed).
    bool CloseStudy() { return m_strip.CloseStudy(); }
    bool IsImage(const QString& ID) { return m_strip.IsImage(ID); }
    void SaveModify(const QString& ID, double zoom, double nuers, std::int32_t ww, std::int32_t wl,
                    std::int32_t state, const QString& overlay)
    {
        m_strip.SaveModify(ID, zoom, nuers, ww, wl, state, overlay);
    }
    bool GetSeries() { return m_strip.GetSeries(); }
    std::int32_t GetStudy() { return m_strip.GetStudy(); }
    bool GetStudyInfo() { return m_strip.GetStudyInfo(); }
    bool ClosePage(const QString& UID) { return m_strip.ClosePage(UID); }
    bool DeletePicture(const QString& UID) { return m_strip.DeletePicture(UID); }
    void DeleteSeries(std::int32_t a) { m_strip.DeleteSeries(a); }
    bool SelectPage(const QString& UID) { return m_strip.SelectPage(UID); }
    void AboutBox();

    // Replaces the close dialog (tests, hosts without a screen).
    void SetCloseAsker(StudyTabStrip::CloseAsker asker) { m_strip.SetCloseAsker(std::move(asker)); }

    const StudyTabStrip& Strip() const { return m_strip; }
    // The cached picture of the strip, drawn now when there is none.
    const QImage& Picture();
    const QFont& TextFont() const { return m_font; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void CurrentStudy(std::int32_t hd) override;
    void CreateStudy(std::int32_t hd, std::int32_t series, const QString& filename, const QString& iconfile) override;
    void CloseStudy(std::int32_t hd, const QString& title) override;
    void SaveModify(const QString& title, const QString& id, double zoom, double measure, std::int32_t ww,
                    std::int32_t wl, std::int32_t state, const QString& overlay) override;
    void GetSeries(const QString& seriesUid) override;
    void EvenInfo(std::int32_t command, const QString& text) override;
    void Redraw() override;
    void Render();

    StudyTabStrip m_strip;
    QFont m_font;
    QImage m_cache;  // null when dropped
};
