/*
 * Declares the adapter that lets the workstation drive the study-tabs control through IStudyTabs.
 * It holds only a reference to the control, so the control must outlive the adapter.
 */
#pragma once
// The real study tabs (Tambour's StudyPageLable) behind the workstation's IStudyTabs.
// The control is not owned. UI thread only.

#include "workstation/controls/IStudyTabs.h"

class CStudyPageLableCtrl;

class StudyTabsAdapter : public IStudyTabs {
public:
    // Binds the reference for the adapter's whole lifetime; it cannot be re-seated later.
    explicit StudyTabsAdapter(CStudyPageLableCtrl& ctrl) : m_ctrl(ctrl) {}

    void SetSelectFlags(std::int32_t flags) override;
    std::int32_t SelectFlags() const override;
    bool CreatePage() override;
    bool SetParamString(std::int32_t command, const QString& message) override;
    bool SetParamLong(std::int32_t command, std::int32_t value) override;
    bool SetParamDouble(std::int32_t command, double value) override;
    bool SetStudy(std::int32_t hd) override;
    bool InsertPage() override;
    std::int32_t GetPageCount() override;
    bool ClosePage(const QString& studyUid) override;
    bool DeletePicture(const QString& uid) override;
    bool DeleteSeries(std::int32_t series) override;
    QString GetParamString(const QString& id, std::int32_t command) override;
    double GetParamDouble(const QString& id, std::int32_t command) override;
    std::int32_t GetParamLong(const QString& id, std::int32_t command) override;
    bool FindStudy(const QString& studyUid) override;
    bool IsImage(const QString& id) override;
    void SaveModify(const QString& id, double zoom, double measure, std::int32_t width, std::int32_t level,
                    std::int32_t state, const QString& overlay) override;
    bool GetSeries() override;
    std::int32_t GetStudy() override;
    bool GetStudyInfo() override;

private:
    // Every method forwards to this control.
    CStudyPageLableCtrl& m_ctrl;
};
