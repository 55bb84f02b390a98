/*
 * Adapts IPlinthosCtrl to IPhraseInput through a subscription held from construction to
 * destruction. WordChosen, with its first argument or an empty string, and InputDone go to the
 * IPhraseEvents sink; nothing goes while the sink is null. The two static helpers give a text
 * box's handle and a key's Windows code, which callers then pass to AttachWindow and HandleKey.
 * Other calls forward unchanged.
 */
#include "workstation/adapters/PlinthosInputAdapter.h"

#include "common/report_controls/IPlinthosCtrl.h"
#include "common/report_controls/WindowHandles.h"
#include "common/report_controls/WindowsKeys.h"

PlinthosInputAdapter::PlinthosInputAdapter(IPlinthosCtrl& control) : m_control(control)
{
    m_cookie = m_control.Automation().Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
        if (!m_sink)
            return;
        if (id == IPlinthosCtrl::kWordChosen)
            m_sink->WordChosen(args.empty() ? QString() : args[0].ToBStr().value_or(QString()));
        else if (id == IPlinthosCtrl::kInputDone)
            m_sink->InputDone();
    });
}

PlinthosInputAdapter::~PlinthosInputAdapter()
{
    if (m_cookie != 0)
        m_control.Automation().Unadvise(m_cookie);
}

std::int32_t PlinthosInputAdapter::HandleOf(QWidget* box)
{
    // Owned by the box: the table drops it when the box goes.
    return static_cast<std::int32_t>(plinthos::RegisterWindowHandle(box, box));
}

std::int32_t PlinthosInputAdapter::WindowsKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    return plinthos::WindowsKeyFromQt(qtKey, modifiers);
}

bool PlinthosInputAdapter::LoadDictionary(const QString& title, const QString& dictionary, const QString& association)
{
    return m_control.LoadDictionary(title, dictionary, association);
}

bool PlinthosInputAdapter::AttachWindow(std::int32_t window) { return m_control.AttachWindow(window); }
bool PlinthosInputAdapter::HandleKey(std::int32_t key) { return m_control.HandleKey(key); }
void PlinthosInputAdapter::Detach() { m_control.Detach(); }
