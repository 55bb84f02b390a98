#pragma once
// The view control: keeps the open studies (one current), the screen that shows
// the current study, and the loader and window/level threads that serve it; hosts
// work it through `_DTessarin` (methods, properties, CallAPI codes) and hear from
// it through `_DTessarinEvents`. Screens, cells and workers reach it through
// IViewControl (workers send from their threads: the call is carried to the
// control's thread and waited for). Owner thread only for everything else.
// Handles that are unknown, stale or another control's get the member's failure
// result (FALSE, 0, "", -1) and are never dereferenced.

#include "platform/automation/DispatchObject.h"
#include "platform/automation/DispatchTable.h"
#include "platform/automation/EventSource.h"
#include "platform/loop/CallTarget.h"
#include "viewer/controls/IViewScreen.h"
#include "viewer/controls/StudyModel.h"
#include "viewer/image/IViewControl.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <thread>
#include <vector>

class CImageObject;
class CLoadingImage;
class CLutControl;

namespace platform { class ServerModule; }

// The window pair API_SET_WINDOW hands to the screen with VC_SET_WINDOW.
struct WindowPair {
    int32_t level = 0;
    int32_t width = 0;
};

class CTessarinCtrl : public QWidget, public platform::DispatchObject<CTessarinCtrl>, public IViewControl {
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
    StudyHandle* CurrentStudy() const { return m_current; }
    IViewScreen* Screen() const { return m_screen.get(); }
    bool HasLoader() const { return m_loader != nullptr; }
    bool HasLutThread() const { return m_lut != nullptr; }
    // True when no loader (nor one told to stop) is running and the window/level
    // thread, if any, rests (nothing left to render, or held): no worker touches
    // an image until the next call that starts or resumes them.
    bool WorkersAtRest() const;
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

    void StopCine();
    // Stops both workers and joins them. With leaveServedLoader, a loader that
    // waits inside a sent call this thread is serving now (the host's handler of
    // LoadModify) is only told to stop and kept until its thread ended: waiting
    // for it there would wait for ever.
    void StopThreads(bool leaveServedLoader = false);
    // Joins the loaders told to stop whose sent call is no longer being served.
    void ReapRetiredLoaders();
    // True while this thread serves a sent call of the given loader.
    bool IsServed(const std::unique_ptr<CLoadingImage>& loader) const;
    // True while this thread serves a sent call of the current loader, or loads
    // the first image itself (inside either the host's LoadModify runs).
    bool LoaderIsServed() const;
    // True when the image is held by a loader (current or told to stop) that
    // waits inside a sent call this thread is serving now.
    bool HeldByServedLoader(const CImageObject& image) const;
    void StartThreads(bool loader);
    // Loads, renders and hands to the screen the current study's first image on
    // this thread, before the threads start (they pass over it).
    void ShowFirstImageNow();
    void MakeScreenIfNone();
    void MakeScreen(int mode);
    void DropScreen();
    void CloseAll();
    // Clears the open/close guard and carries out the closes asked for while it
    // was held (from events raised during the wait), in order.
    void ReleaseOpenCloseGuard();
    void RunDeferredCloses();
    // SaveModify for the image when it is modified.
    void RaiseSaveModify(CImageObject* image);
    void DeleteStudyImages(StudyHandle* study);
    // Tells the screen to let go of images about to be deleted (cells emptied, a
    // placement waiting for one dropped), so none is left pointing at a freed one.
    void ReleaseFromScreen(const std::vector<CImageObject*>& images);
    CImageObject* ImageFromHandle(int hd) const;
    int HandleFromImage(intptr_t image) const;
    void ToolChange(int tool, int cursor);
    void DrawingChange(int tool, int kind, int cursor);
    void ChangeDisplayMode(int mode);
    void DrawPrint(CImageObject& image, const struct PrintRequestBlock& block);

    StudyModel m_model;
    StudyHandle* m_current = nullptr;
    std::unique_ptr<IViewScreen> m_screen;
    std::unique_ptr<CLoadingImage> m_loader;
    std::unique_ptr<CLutControl> m_lut;
    // Loaders told to stop from inside their own sent call, joined once it returned.
    std::vector<std::unique_ptr<CLoadingImage>> m_retiredLoaders;
    // The worker threads whose sent calls this thread is serving, innermost last.
    std::vector<std::thread::id> m_servedWorkers;
    // True while ShowFirstImageNow loads on this thread: the host's LoadModify
    // runs inside it, as inside a loader's sent call.
    bool m_loadingFirstImage = false;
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
