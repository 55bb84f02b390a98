#pragma once
// The input method Plinthos1: serves one text box at a time with pinyin or wubi
// codes and word association. Keys come from the host as Windows key codes
// (HandleKey); a chosen word goes back as WordChosen, the end of an input as
// InputDone, both raised inside HandleKey. Owns its dictionaries and its
// candidate window; its own small window shows the method and the code being
// typed. Owner (UI) thread only; failures are FALSE results.

#include "common/report_controls/IPlinthosCtrl.h"
#include "outside/report_controls/plinthos/CandidatePopup.h"
#include "outside/report_controls/plinthos/InputComposer.h"
#include "outside/report_controls/plinthos/InputDictionaries.h"
#include "platform/automation/DispatchObject.h"
#include "platform/automation/ServerModule.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <filesystem>
#include <memory>

class CPlinthosCtrl : public QWidget, public platform::DispatchObject<CPlinthosCtrl>, public IPlinthosCtrl {
public:
    CPlinthosCtrl();
    ~CPlinthosCtrl();

    static const platform::DispatchTable& Dispatch();
    static const platform::EventSet& EventDecls();

    platform::IDispatchObject& Automation() override { return *this; }

    // DISPID 1: the code dictionary and the association dictionary (a file read
    // before and unchanged since is not read again). FALSE when either is refused;
    // the dictionaries in use then stay.
    bool LoadDictionary(const QString& title, const QString& dictionaryPath, const QString& associationPath) override;
    // DISPID 2: the text box to serve, a handle from RegisterWindowHandle; FALSE
    // for a handle that names no live widget. A new box drops an open composition.
    // 0 serves the control's own window (a host without text boxes, the control
    // host): words then reach the host through WordChosen only.
    bool AttachWindow(std::int32_t window) override;
    // DISPID 3: TRUE when the key was taken for the composition; FALSE while no
    // box is attached or no dictionary is loaded.
    bool HandleKey(std::int32_t key) override;
    // DISPID 4: stops serving; the composition and the candidate window go.
    void Detach() override;

    const plinthos::InputComposer& Composer() const { return m_composer; }
    const plinthos::CandidatePopup& Popup() const { return *m_popup; }
    QWidget* Attached() const { return m_window.data(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override { return {240, 32}; }

private:
    void ShowPopup();

    struct LoadedFile {
        std::filesystem::path path;
        std::filesystem::file_time_type time{};
        std::uintmax_t size = 0;
    };
    static LoadedFile Stamp(const std::filesystem::path& path);

    plinthos::CodeDictionary m_codes;
    plinthos::AssociationDictionary m_association;
    LoadedFile m_codesFile, m_associationFile;
    bool m_loaded = false;
    QString m_title;
    plinthos::InputComposer m_composer;
    std::unique_ptr<plinthos::CandidatePopup> m_popup;
    QPointer<QWidget> m_window;
};

// PlinthosModule() is declared with the control's interface (IPlinthosCtrl.h).
