#pragma once
// The state and rules of the study tab strip: the record under construction, the
// tabs in insertion order, the current tab, the first visible tab, the slot
// geometry of the last drawing, `selectflags`, closing (with the close-choice
// question behind a callback) and tab clicks. It raises the strip's events and asks
// for redraws through IStudyTabEvents. UI thread only; refusals are false / 0 /
// empty results, as the control's members give them.

#include "tabs/StudyTabRecord.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// What the strip tells its control: the six events and "draw now".
class IStudyTabEvents {
public:
    virtual ~IStudyTabEvents() = default;
    virtual void CurrentStudy(std::int32_t hd) = 0;
    virtual void CreateStudy(std::int32_t hd, std::int32_t series, const QString& filename,
                             const QString& iconfile) = 0;
    virtual void CloseStudy(std::int32_t hd, const QString& title) = 0;
    virtual void SaveModify(const QString& title, const QString& id, double zoom, double measure,
                            std::int32_t ww, std::int32_t wl, std::int32_t state, const QString& overlay) = 0;
    virtual void GetSeries(const QString& seriesUid) = 0;
    virtual void EvenInfo(std::int32_t command, const QString& text) = 0;
    // The tabs changed: render the strip now.
    virtual void Redraw() = 0;
};

// Slot geometry for a strip of client width W: slotCount = max(1, (W - 2) div 120),
// pitch d = (W - 2) div slotCount, margin = (W - slotCount * d) div 2.
struct StudyTabGeometry {
    int slotCount = 1;
    int pitch = 0;
    int margin = 0;
    static StudyTabGeometry ForWidth(int width);
    int SlotLeft(int slot) const { return margin + slot * pitch; }
};

class StudyTabStrip {
public:
    static constexpr int kBandHeight = 48;

    // Close choices of the close dialog.
    enum CloseChoice : int { CloseAll = 0, CloseCurrent = 1 };
    // Asks which way to close, preset to the last choice; empty when cancelled.
    using CloseAsker = std::function<std::optional<int>(int preset)>;

    explicit StudyTabStrip(IStudyTabEvents& events);

    void SetCloseAsker(CloseAsker asker) { m_ask = std::move(asker); }

    std::int32_t SelectFlags() const { return m_selectFlags; }
    void SetSelectFlags(std::int32_t flags) { m_selectFlags = flags; }

    // The members of the control's table (see the control's header).
    bool CreatePage();
    bool InsertPage();
    bool SetParamString(std::int32_t command, const QString& message);
    bool SetParamLong(std::int32_t command, std::int32_t value);
    bool SetParamDouble(std::int32_t command, double value);
    bool SetStudy(std::int32_t hd);
    std::int32_t GetParamLong(const QString& id, std::int32_t command) const;
    double GetParamDouble(const QString& id, std::int32_t command) const;
    QString GetParamString(const QString& id, std::int32_t command) const;
    std::int32_t GetPageCount() const { return static_cast<std::int32_t>(m_tabs.size()); }
    bool FindStudy(const QString& uid) const;
    bool CloseStudy();
    bool IsImage(const QString& id) const;
    void SaveModify(const QString& id, double zoom, double measure, std::int32_t ww, std::int32_t wl,
                    std::int32_t state, const QString& overlay);
    bool GetSeries();
    std::int32_t GetStudy() const;
    bool GetStudyInfo();
    bool ClosePage(const QString& uid);
    bool DeletePicture(const QString& uid);
    void DeleteSeries(std::int32_t a);
    bool SelectPage(const QString& uid);

    // A left-button release at client point (x, y), with the geometry of the last
    // drawing. Ignored while building, while selectflags is set or while a click of
    // any study tab strip of the process is being handled.
    void Click(int x, int y);

    // The drawing records the geometry it used (the slot count for hit tests and
    // InsertPage). An empty strip draws with one slot.
    void SetDrawnGeometry(const StudyTabGeometry& geometry) { m_drawn = geometry; }
    const StudyTabGeometry& DrawnGeometry() const { return m_drawn; }

    // What the drawing reads.
    const std::vector<std::unique_ptr<StudyTabRecord>>& Tabs() const { return m_tabs; }
    int CurrentIndex() const { return m_current; }
    int FirstVisible() const { return m_first; }
    bool Building() const { return m_building != nullptr; }
    const StudyTabRecord* BuildingRecord() const { return m_building.get(); }

    // The process-wide last choice of the close dialog (0 close all at start).
    static int LastCloseChoice();
    static void SetLastCloseChoice(int choice);

private:
    // The record under construction, else the current tab's record, else null.
    const StudyTabRecord* CurrentStudyRecord() const;
    StudyTabRecord* CurrentStudyRecord();
    bool Refused() const { return m_building || m_selectFlags != 0; }
    void CloseTab(int index);
    void CloseAllTabs();
    // Moves the first visible tab so that the current tab is shown.
    void BringCurrentIntoView();

    IStudyTabEvents& m_events;
    CloseAsker m_ask;
    std::unique_ptr<StudyTabRecord> m_building;
    std::vector<std::unique_ptr<StudyTabRecord>> m_tabs;
    int m_current = -1;
    int m_first = 0;
    std::int32_t m_selectFlags = 0;
    StudyTabGeometry m_drawn;
};
