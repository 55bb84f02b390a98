/*
 * Adapts IPlinthosCtrl to IExamInputMethod: calls forward to the control. A subscription made in
 * the constructor and dropped in the destructor routes WordChosen (its first argument, or empty)
 * and InputDone to the ExamSheetLogic set by SetSheet. Events arriving while no sheet is set are
 * dropped.
 */
#include "workstation/adapters/PlinthosExamInput.h"

#include "workstation/palette/ExamSheetLogic.h"

#include "common/report_controls/IPlinthosCtrl.h"

#include <limits>

PlinthosExamInput::PlinthosExamInput(IPlinthosCtrl& control) : m_control(control)
{
    m_cookie = m_control.Automation().Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
        if (!m_sheet)
            return;
        if (id == IPlinthosCtrl::kWordChosen)
            m_sheet->WordChosen(args.empty() ? QString() : args[0].ToBStr().value_or(QString()));
        else if (id == IPlinthosCtrl::kInputDone)
            m_sheet->InputDone();
    });
}

PlinthosExamInput::~PlinthosExamInput()
{
    if (m_cookie != 0)
        m_control.Automation().Unadvise(m_cookie);
}

bool PlinthosExamInput::LoadDictionary(const QString& title, const QString& words, const QString& associations)
{
    return m_control.LoadDictionary(title, words, associations);
}

bool PlinthosExamInput::AttachWindow(std::int64_t handle)
{
    // Handles outside the int32 range are refused without calling the control: 2147483647 passes,
    // 2147483648 returns false.
    if (handle < std::numeric_limits<std::int32_t>::min() || handle > std::numeric_limits<std::int32_t>::max())
        return false;
    return m_control.AttachWindow(static_cast<std::int32_t>(handle));
}

bool PlinthosExamInput::HandleKey(std::int32_t key) { return m_control.HandleKey(key); }
void PlinthosExamInput::Detach() { m_control.Detach(); }
