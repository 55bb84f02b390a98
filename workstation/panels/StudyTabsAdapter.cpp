/*
 * Forwards each IStudyTabs call to the referenced study-tabs control, renaming where the control's
 * method names differ, such as SetSelectflags and GetSelectflags. Arguments and results pass
 * through unchanged, with one exception: DeleteSeries reports success on its own. The adapter adds
 * no checks or state of its own.
 */
#include "workstation/panels/StudyTabsAdapter.h"

#include "tabs/CStudyPageLableCtrl.h"

// The interface's SelectFlags maps to the control's lower-case "flags" spelling.
void StudyTabsAdapter::SetSelectFlags(std::int32_t flags) { m_ctrl.SetSelectflags(flags); }
std::int32_t StudyTabsAdapter::SelectFlags() const { return m_ctrl.GetSelectflags(); }
bool StudyTabsAdapter::CreatePage() { return m_ctrl.CreatePage(); }
bool StudyTabsAdapter::SetParamString(std::int32_t command, const QString& message)
{
    return m_ctrl.SetParamString(command, message);
}
bool StudyTabsAdapter::SetParamLong(std::int32_t command, std::int32_t value) { return m_ctrl.SetParamLong(command, value); }
bool StudyTabsAdapter::SetParamDouble(std::int32_t command, double value) { return m_ctrl.SetParamDouble(command, value); }
bool StudyTabsAdapter::SetStudy(std::int32_t hd) { return m_ctrl.SetStudy(hd); }
bool StudyTabsAdapter::InsertPage() { return m_ctrl.InsertPage(); }
std::int32_t StudyTabsAdapter::GetPageCount() { return m_ctrl.GetPageCount(); }
bool StudyTabsAdapter::ClosePage(const QString& studyUid) { return m_ctrl.ClosePage(studyUid); }
bool StudyTabsAdapter::DeletePicture(const QString& uid) { return m_ctrl.DeletePicture(uid); }
// Always returns true, whatever happens inside the control's DeleteSeries.
bool StudyTabsAdapter::DeleteSeries(std::int32_t series)
{
    m_ctrl.DeleteSeries(series);
    return true;
}
QString StudyTabsAdapter::GetParamString(const QString& id, std::int32_t command)
{
    return m_ctrl.GetParamString(id, command);
}
double StudyTabsAdapter::GetParamDouble(const QString& id, std::int32_t command) { return m_ctrl.GetParamDouble(id, command); }
std::int32_t StudyTabsAdapter::GetParamLong(const QString& id, std::int32_t command)
{
    return m_ctrl.GetParamLong(id, command);
}
bool StudyTabsAdapter::FindStudy(const QString& studyUid) { return m_ctrl.FindStudy(studyUid); }
bool StudyTabsAdapter::IsImage(const QString& id) { return m_ctrl.IsImage(id); }
void StudyTabsAdapter::SaveModify(const QString& id, double zoom, double measure, std::int32_t width,
                                  std::int32_t level, std::int32_t state, const QString& overlay)
{
    m_ctrl.SaveModify(id, zoom, measure, width, level, state, overlay);
}
bool StudyTabsAdapter::GetSeries() { return m_ctrl.GetSeries(); }
std::int32_t StudyTabsAdapter::GetStudy() { return m_ctrl.GetStudy(); }
bool StudyTabsAdapter::GetStudyInfo() { return m_ctrl.GetStudyInfo(); }
