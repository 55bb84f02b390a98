#pragma once
// The study tabs StudyPage as the workstation calls them: the study under
// construction that the local peer fills, open studies and their images'
// presentation states. UI thread only; FALSE when no study is under construction.

#include <QtCore/QString>

#include <cstdint>

class IStudyTabs {
public:
    virtual ~IStudyTabs() = default;
    virtual void SetSelectFlags(std::int32_t flags) = 0;
    virtual std::int32_t SelectFlags() const = 0;
    virtual bool CreatePage() = 0;
    virtual bool SetParamString(std::int32_t command, const QString& message) = 0;
    virtual bool SetParamLong(std::int32_t command, std::int32_t value) = 0;
    virtual bool SetParamDouble(std::int32_t command, double value) = 0;
    virtual bool SetStudy(std::int32_t hd) = 0;
    virtual bool InsertPage() = 0;
    virtual std::int32_t GetPageCount() = 0;
    virtual bool ClosePage(const QString& studyUid) = 0;
    virtual bool DeletePicture(const QString& uid) = 0;
    virtual bool DeleteSeries(std::int32_t series) = 0;
    // Stored values of image item `id` of the current study.
    virtual QString GetParamString(const QString& id, std::int32_t command) = 0;
    virtual double GetParamDouble(const QString& id, std::int32_t command) = 0;
    virtual std::int32_t GetParamLong(const QString& id, std::int32_t command) = 0;
    virtual bool FindStudy(const QString& studyUid) = 0;
    virtual bool IsImage(const QString& id) = 0;
    virtual void SaveModify(const QString& id, double zoom, double measure, std::int32_t width, std::int32_t level,
                            std::int32_t state, const QString& overlay) = 0;
    virtual bool GetSeries() = 0;
    virtual std::int32_t GetStudy() = 0;
    virtual bool GetStudyInfo() = 0;
};
