/*
 * Stands in for the study tabs in tests. Each call except SelectFlags and GetPageCount is logged
 * in the inherited CallLog. The select flags are kept and read back. Commands answer true,
 * GetParam queries answer an empty text or 0, GetPageCount answers 0, and FindStudy and IsImage
 * answer false, so the logic always sees a study that is not yet open.
 */
#pragma once
// Study tabs for tests: logs every call; keeps selectflags.

#include "workstation/controls/IStudyTabs.h"
#include "workstation/testing/CallLog.h"

class RecordingStudyTabs : public IStudyTabs, public CallLog {
public:
    // Kept as well as logged so SelectFlags returns the last value set.
    void SetSelectFlags(std::int32_t flags) override { Add("SetSelectFlags", flags); m_selectFlags = flags; }
    std::int32_t SelectFlags() const override { return m_selectFlags; }
    bool CreatePage() override { Add("CreatePage"); return true; }
    bool SetParamString(std::int32_t command, const QString& message) override
    {
        Add("SetParamString", command, message);
        return true;
    }
    bool SetParamLong(std::int32_t command, std::int32_t value) override
    {
        Add("SetParamLong", command, value);
        return true;
    }
    bool SetParamDouble(std::int32_t command, double value) override
    {
        Add("SetParamDouble", command, value);
        return true;
    }
    bool SetStudy(std::int32_t hd) override { Add("SetStudy", hd); return true; }
    bool InsertPage() override { Add("InsertPage"); return true; }
    // Not logged and always 0: no page ever exists.
    std::int32_t GetPageCount() override { return 0; }
    bool ClosePage(const QString& studyUid) override { Add("ClosePage", studyUid); return true; }
    bool DeletePicture(const QString& uid) override { Add("DeletePicture", uid); return true; }
    bool DeleteSeries(std::int32_t series) override { Add("DeleteSeries", series); return true; }
    // The getters log what they were asked, so a test sees the query even though the answer is
    // always empty.
    QString GetParamString(const QString& id, std::int32_t command) override
    {
        Add("GetParamString", id, command);
        return {};
    }
    double GetParamDouble(const QString& id, std::int32_t command) override
    {
        Add("GetParamDouble", id, command);
        return 0;
    }
    std::int32_t GetParamLong(const QString& id, std::int32_t command) override
    {
        Add("GetParamLong", id, command);
        return 0;
    }
    // No study is ever found, which sends the logic down its path for a new study.
    bool FindStudy(const QString& studyUid) override { Add("FindStudy", studyUid); return false; }
    bool IsImage(const QString& id) override { Add("IsImage", id); return false; }
    // The doubles are logged through QString::number, so SaveModify("a", 1.5, 2, 3, 4, 5, "o")
    // logs "SaveModify(a,1.5,2,3,4,5,o)".
    void SaveModify(const QString& id, double zoom, double measure, std::int32_t width, std::int32_t level,
                    std::int32_t state, const QString& overlay) override
    {
        Add("SaveModify", id, zoom, measure, width, level, state, overlay);
    }
    bool GetSeries() override { Add("GetSeries"); return true; }
    std::int32_t GetStudy() override { Add("GetStudy"); return 0; }
    bool GetStudyInfo() override { Add("GetStudyInfo"); return true; }

    std::int32_t m_selectFlags = 0;
};
