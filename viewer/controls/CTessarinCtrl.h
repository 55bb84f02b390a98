#pragma once
// The view control: keeps the open studies, the screen that shows the current
// study, and the study's lifecycle (StudySession: which study is current, the
// loader and window/level threads that serve it, owned and joined there); hosts
// work it through `_DTessarin` (methods, properties, CallAPI codes) and hear from
// it through `_DTessarinEvents`. Screens, cells and workers reach it through
// IViewControl (workers send from their threads: the call is carried to the
// control's thread and waited for). Owner thread only for everything else.
// Handles that are unknown, stale or another control's get the member's failure
// result (FALSE, 0, "", -1) and are never dereferenced. The members that reach
// one image by its handle or ID are in CTessarinCtrlImageAccess.cpp.

#include "platform/automation/DispatchObject.h"
#include "platform/automation/DispatchTable.h"
#include "platform/automation/EventSource.h"
#include "platform/loop/CallTarget.h"
#include "viewer/controls/IViewScreen.h"
#include "viewer/controls/StudyModel.h"
#include "viewer/controls/StudySession.h"
#include "viewer/image/IViewControl.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class CImageObject;

namespace platform { class ServerModule; }

// The window pair API_SET_WINDOW hands to the screen with VC_SET_WINDOW.
struct WindowPair {
    int32_t level = 0;
    int32_t width = 0;
};

class CTessarinCtrl : public QWidget,
                      public platform::DispatchObject<CTessarinCtrl>,
                      public IViewControl,
                      private StudySession::Stage {
public:
    // Events (DISPIDs of _DTessarinEvents).
    enum EventId : int {
        kImageWLChange = 1, kStatusChange, kSaveModify, kLoadModify, kPopMenu, kSelectImage, kEvenPicture,
        kDeletePicture, kDeleteSeries, kEvenFrame, kSelectImageObject, kModify,
    };

    CTessarinCtrl();
    ~CTessarinCtrl() override;

    static const platform::DispatchTable& Dispatch();
    static const platform::EventSet& EventDecls();

    // The factory new controls make their screens with (none until display-mode
    // windows are installed); a control may be given its own.
    static void SetDefaultScreenFactory(ScreenFactory factory);
    void SetScreenFactory(ScreenFactory factory) { m_screenFactory = std::move(factory); }

    // _DTessarin methods.
    bool SetView(int cols, int rows);
    int CallAPI(int message, int wParam, int lParam);
    int NewDicom();
    bool OpenDicom(int hd);
    bool CloseDicom(int hd);
    bool AddFile(int hd, const QString& filename, int series);
    bool SetPalette(int hd);
    bool PushStack(int hd, const QString& filename);
    bool ModifyObject(const QString& id, double zoom, double measure, int ww, int wl, int status,
                      const QString& overlay);
    int GetInfo(int hd, int index);
    QString GetLable(int hd, int index);
    bool SetLable(int hd, int index, const QString& text);
    bool ChangeObject(int hd, const QString& uid);
    QString GetUID(int hd);
    int GetIcon(const QString& uid);
    bool PrintImage(int hd);
    bool SetIcon(const QString& id, const QString& filename);
    bool EvenPicture(int flags);
    bool Copy(int hd);
    bool SaveBitmap(int hd, const QString& filename);
    QString GetModality(int hd);
    int MakeLong(int hb, int lb);
    bool SortImage();
    bool DeleteSelect();
    int GetHistogram(int hd);
    int OpenFile(const QString& filename);
    int GetDIB(int hd);
    void AboutBox();

    // Properties.
    QString GetCurrentPath() const { return m_currentPath; }
    void SetCurrentPath(const QString& path);
    bool GetDoubleFlags() const { return m_doubleFlags; }
    void SetDoubleFlags(bool value);
    int GetViewType() const { return m_viewType; }
    void SetViewType(int value);
    int GetEnableFlags() const { return m_enableFlags; }
    void SetEnableFlags(int value);

    // IViewControl.
    uint32_t ViewState() const override;
    std::string CurrentPath() const override;
    intptr_t SendViewMessage(ViewMessage message, int code, intptr_t param) override;
    void PostViewMessage(ViewMessage message, int code, intptr_t param) override;

    // Inspection for hosts in the same process and tests.
    StudyModel& Model() { return m_model; }
    StudyHandle* CurrentStudy() const { return m_session.Current(); }
    IViewScreen* Screen() const { return m_screen.get(); }
    bool HasLoader() const { return m_session.HasLoader(); }
    bool HasLutThread() const { return m_session.HasRenderer(); }
    // True when no loader (nor one told to stop) is running and the window/level
    // thread, if any, rests (nothing left to render, or held): no worker touches
    // an image until the next call that starts or resumes them.
    bool WorkersAtRest() const { return m_session.WorkersAtRest(); }
    // The overlay script path the attribute step chose for an image last.
    static std::string OverlayScriptFor(const CImageObject& image);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    intptr_t HandleViewMessage(ViewMessage message, int code, intptr_t param);
    intptr_t OnViewCommand(int code, intptr_t param);
    intptr_t OnViewUpdate(int code, intptr_t param);
    intptr_t OnViewEvent(int code, intptr_t param);
    // The current loader thread's VC_ATTRIBUTES_READY: that step, and the VC_DECODE_START
    // step with it when the loader would send it right after (kDecodeStartTaken).
    intptr_t AttributesReadyFromLoader(CImageObject* image);
    intptr_t ToScreen(ViewMessage message, int code, intptr_t param);
    void SelectSeries(intptr_t index);
    void ForwardWithLutPaused(int code, intptr_t param);

    // StudySession::Stage.
    void StopCine() override;
    void MakeScreenIfNone() override;
    void DetachScreen() override;
    // Every image of the study goes, each slot from the front and each stack
    // from its first image, with SaveModify for each modified one.
    void DeleteStudyImages(StudyHandle& study) override;
    void StudyClosed() override;
    void Post(std::function<void()> call) override;

    void MakeScreen(int mode);
    void DropScreen();
    // SaveModify for the image when it is modified.
    void RaiseSaveModify(CImageObject* image);
    // Tells the screen to let go of images about to be deleted (cells emptied, a
    // placement waiting for one dropped), so none is left pointing at a freed one.
    void ReleaseFromScreen(const std::vector<CImageObject*>& images);
    // PushStack's change of a study with images: the file's image goes first in
    // the first stack, which keeps only its first cols × rows images.
    void PushOnFirstStack(StudyHandle& study, const QString& filename);
    CImageObject* ImageFromHandle(int hd) const;
    int HandleFromImage(intptr_t image) const;
    void ToolChange(int tool, int cursor);
    void DrawingChange(int tool, int kind, int cursor);
    void ChangeDisplayMode(int mode);

    StudyModel m_model;
    std::unique_ptr<IViewScreen> m_screen;
    // After the screen: the workers are stopped and joined before it goes.
    StudySession m_session{m_model, *this, *this};
    QString m_currentPath;
    bool m_doubleFlags = false;
    int m_viewType = 0;
    int m_enableFlags = 1;
    ScreenFactory m_screenFactory;
    platform::CallTarget m_target;
};

// The library's module: type library {3B321CC3-4A86-11D4-8649-00E098035869} 1.0,
// class {3B321CC6-...} "TESSARIN3.TessarinCtrl.1". Its interfaces keep their
// identifiers for hosts that name them: _DTessarin {3B321CC4-...}, events
// _DTessarinEvents {3B321CC5-...}; the property page {3B321CC7-...} is empty and
// not made here.
inline constexpr const char* kDTessarinIid = "{3B321CC4-4A86-11D4-8649-00E098035869}";
inline constexpr const char* kDTessarinEventsIid = "{3B321CC5-4A86-11D4-8649-00E098035869}";
platform::ServerModule& TessarinModule();
