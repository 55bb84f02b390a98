#pragma once
// What the general (dialog 201) and DSA (dialog 102) capture panels share: the
// hosted camera shell (1002), the hidden file shell (1015), the colour controls,
// the frame strip (9000), palettes per mode, the capture notices of the control,
// the widget side of saving (the strip, the boxes, busy, the host's events),
// strip clicks, paging, the patient-list, examination and close buttons, the frame
// scroll bar, the foot switch, the settings file, the layout on resize and the
// start-up both panels end their constructors with (StartUp). The grabs
// themselves and the capture and save order are the panel's GrabSequence, the
// saved files and the stamping runs its CaptureSaver.
// A child widget of the capture control, which owns it; UI thread only.

#include "capture/tools/panels/CaptureSaver.h"
#include "capture/tools/panels/GrabSequence.h"
#include "capture/tools/control/ICapturePanel.h"
#include "capture/tools/panels/PanelModals.h"
#include "capture/tools/settings/SettingsBlock.h"
#include "platform/loop/TimerSet.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class ICameraShell;
class IFileShell;
class QAbstractButton;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QScrollBar;

namespace grapnel {

class CGrapnelCtrl;
class CaptureClock;
class CaptureFrameStrip;
class IColorControls;
class IFootSwitch;
class NumericEdit;

class CapturePanelBase : public QWidget, public ICapturePanel {
public:
    static constexpr std::int32_t kBusy = 0x2000;
    static constexpr std::int32_t kFootHeld = 0x400;

    ~CapturePanelBase() override;

    QWidget* Widget() override { return this; }
    ICameraShell* Camera() override { return m_camera; }
    void Notify(CaptureNotify code, std::intptr_t arg) override;
    void Retire() override;
    bool DeleteAfterModals() override { return m_modals.DeleteWhenDone(); }
    bool Retired() const { return m_retired; }

    // Saves the camera's current frame as the next image of the current series and
    // shows it in the strip; false when nothing was written (no series, no edit
    // handle, no file: a box says why).
    bool SaveCurrentFrame();
    // Code 7: queues every saved file of every series for stamping. Every way out
    // of a run, saved or not, raises CallAPI(3, 1, 0), so the host can give back
    // what it held while the run lasted; only a saved study is followed by SaveOK.
    void StampAll();
    // The start button or a foot-switch press.
    virtual void StartCapture() = 0;
    // Button 1087: the settings dialog of the current mode.
    virtual void OpenSettings() = 0;
    // Radio 1088 / 1089.
    virtual void StartCine() = 0;
    virtual void StopCine() = 0;
    // Button 4002: the capture card's own setup over the device's configuration file.
    void ImageCardSetup();
    void ClickAt(const QPoint& point);  // a left click in panel coordinates
    void PatientList();
    void ExamInformation();
    void CloseRule();  // the close button or a close request
    void FootSwitch(bool down);

    bool IsBusy() const { return (m_flags & kBusy) != 0; }
    virtual void SetBusy(bool busy);
    int Mode() const { return m_mode; }
    bool DeviceBound() const { return m_grabs.Bound(); }
    SettingsBlock& Settings() { return m_settings; }
    CaptureFrameStrip* Strip() const { return m_strip; }
    IFileShell* Shell() const { return m_shell; }
    QAbstractButton* Button(int id) const;
    std::optional<std::filesystem::path> SettingsFile() const;
    std::optional<std::filesystem::path> DeviceConfigFile() const;

protected:
    CapturePanelBase(CGrapnelCtrl* control, SettingsBlock settings, QSize design, QWidget* parent);

    // The start-up a panel ends its constructor with: wires the buttons both panels
    // carry, binds the device (Initialise), restores the stored mode, cine and period,
    // runs ownState for the panel's own stored controls, restores the mode's palette
    // and posts DeviceBound. False (nothing restored) when Initialise stopped the panel.
    bool StartUp(const std::function<void()>& ownState);
    virtual std::size_t PaletteSlot(int mode) const = 0;
    virtual int ModeCount() const = 0;
    // Runs busy on/off around host events and captures (the general panel does).
    virtual bool BusyAroundWork() const = 0;
    virtual void OnTimer0() = 0;
    // Called by Retire before the settings are written (the DSA panel cancels a wait).
    virtual void OnRetire() {}
    // After the strip's load choice (the DSA panel resets its cine range).
    virtual void OnFrameLoaded() {}

    // Widgets placed on the design size; the layout moves them on resize.
    QAbstractButton* AddButton(int id, const QString& caption, QRect place, bool checkable = false);
    QAbstractButton* AddRadio(int id, const QString& caption, QRect place);
    QAbstractButton* AddCheck(int id, const QString& caption, QRect place);
    void Place(QWidget* widget, QRect place);
    // The colour table and the grey-window bar, when the colour controls have windows.
    void PlaceColorControls(QRect table, QRect bar);
    void TakeParentSize();
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // Palettes: choose by combo index, remember and restore the mode's slot.
    void SelectPalette(int index);
    void SaveModePalette(int mode);
    void RestoreModePalette(int mode);
    void SwitchMode(int mode);  // the mode radios
    // After a capture: frame bar range and position, save button.
    void UpdateAfterCapture();
    void UpdateSaveButton();
    void UpdatePageButtons();
    void ShowPosition(int position);
    void OnFrameBar(int value);
    // Sets or clears a bit of the mode word (the same offset in both blocks).
    void SetModeBit(std::int32_t bit, bool on);
    // What the saver reports of a stamping run, told to the host and the user.
    void OnStampNews(const CaptureSaver::StampNews& news);
    // A warning box over the panel; false when the panel went while it was open.
    bool ShowWarning(const QString& text, const QString& caption);
    // CallAPI(3, 1, 0): a stamping run ended, whatever its outcome.
    void EndStampRun();

    CGrapnelCtrl* m_control;
    SettingsBlock m_settings;
    QSize m_design;
    std::map<QWidget*, QRect> m_places;
    std::map<int, QAbstractButton*> m_buttons;
    ICameraShell* m_camera;
    GrabSequence m_grabs;  // over m_camera; saves with SaveCurrentFrame
    IFileShell* m_shell;
    CaptureSaver m_saving;  // over m_camera, m_shell and m_grabs
    QWidget* m_cameraWindow = nullptr;  // the camera's window, a child of the panel
    std::unique_ptr<IColorControls> m_colors;
    std::unique_ptr<IFootSwitch> m_foot;
    CaptureFrameStrip* m_strip = nullptr;
    QComboBox* m_palettes = nullptr;
    QStringList m_paletteNames;  // list 1014
    NumericEdit* m_period = nullptr;  // 1038
    QScrollBar* m_frameBar = nullptr; // 1041
    QLineEdit* m_frameNo = nullptr;   // 1043
    QProgressBar* m_progress = nullptr;
    CaptureClock* m_clock = nullptr;
    platform::TimerSet m_timers;
    std::int32_t m_flags = 0;
    int m_mode = 0;
    int m_position = 0;
    bool m_retired = false;
    PanelModals m_modals{this};  // held around every dialog's exec()
    bool m_updatingBar = false;

private:
    void ConnectSharedButtons();
    // Creation steps 2-6 and the shared part of 7-8; false when the panel stopped
    // (no configuration: close requested; no device).
    bool Initialise();
    void RestoreStoredMode();
};

}  // namespace grapnel
