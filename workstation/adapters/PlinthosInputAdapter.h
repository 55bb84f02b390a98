#pragma once
// The input method Plinthos1 behind the report desk's IPhraseInput: calls go to
// the real control, its events (WordChosen, InputDone) to an IPhraseEvents sink
// inside the call that raised them, and text boxes get their window handles
// here. Owns nothing; the control and the sink outlive it. UI thread only.

#include "workstation/controls/IPhraseInput.h"

#include "platform/automation/EventSource.h"

#include <QtCore/Qt>

class IPlinthosCtrl;
class QWidget;

class PlinthosInputAdapter : public IPhraseInput {
public:
    explicit PlinthosInputAdapter(IPlinthosCtrl& control);
    ~PlinthosInputAdapter() override;
    PlinthosInputAdapter(const PlinthosInputAdapter&) = delete;
    PlinthosInputAdapter& operator=(const PlinthosInputAdapter&) = delete;

    void SetEvents(IPhraseEvents* sink) { m_sink = sink; }
    // The handle AttachWindow takes for a box; it dies with the box.
    static std::int32_t HandleOf(QWidget* box);
    // The Windows virtual-key code of a Qt key (0 when it has none).
    static std::int32_t WindowsKey(int qtKey, Qt::KeyboardModifiers modifiers);

    bool LoadDictionary(const QString& title, const QString& dictionary, const QString& association) override;
    bool AttachWindow(std::int32_t window) override;
    bool HandleKey(std::int32_t key) override;
    void Detach() override;

private:
    IPlinthosCtrl& m_control;
    IPhraseEvents* m_sink = nullptr;
    platform::SinkCookie m_cookie = 0;
};
