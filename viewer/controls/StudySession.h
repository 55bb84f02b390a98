#pragma once
// The study lifecycle of one view control: which open study is current, and the
// two workers that serve it, the loader thread (CLoadingImage) and the
// window/level thread (CLutControl). Both are owned here: started by
// StartWorkers, stopped and joined by StopWorkers (each stop serves the
// control's thread's events while it waits, so the host's calls may run), and
// at the latest by the destructor. A loader told to stop from inside a call of
// its own that the control's thread is serving (the host's LoadModify) cannot
// be joined there: it is kept as retired and joined by ReapRetiredLoaders once
// that call returned (the control posts it), or by the next StopWorkers.
// Control's (user-interface) thread only; the workers talk to the control
// through IViewControl, never to this object.

#include "platform/handles/HandleTable.h"
#include "viewer/controls/StudyModel.h"

#include <functional>
#include <memory>
#include <thread>
#include <vector>

class CImageObject;
class CLoadingImage;
class CLutControl;
class IViewControl;

class StudySession {
public:
    // The control's part of making a study current with its workers anew.
    class Stage {
    public:
        // Before the workers stop: the running cine players stop.
        virtual void StopCine() = 0;
        // Once the study is current: the control makes its screen if it has none.
        virtual void MakeScreenIfNone() = 0;

    protected:
        ~Stage() = default;
    };

    // Which workers a start brings up (one already running is kept).
    enum class Workers { None, Renderer, LoaderAndRenderer };

    // The workers report to `control`; `stage` is asked around Reload.
    StudySession(StudyModel& model, IViewControl& control, Stage& stage);
    ~StudySession();
    StudySession(const StudySession&) = delete;
    StudySession& operator=(const StudySession&) = delete;

    StudyHandle* Current() const { return m_current; }
    // The study went (closed with its workers stopped): none is current.
    void ForgetCurrent() { m_current = nullptr; }

    // A new empty study made current, the cine players and workers stopped
    // first; null (the current study kept) when no handle could be made.
    StudyHandle* NewStudy();
    // How a study becomes current with its workers started anew (OpenDicom,
    // PushStack, ChangeObject): the cine players and both workers stop;
    // stopping served the host's calls, which may have closed the study, so it
    // is looked up again; it becomes current and gets a screen; `reload` then
    // works on it with no worker running and says which workers start. False
    // (nothing reloaded) when the study is unknown or went meanwhile.
    bool Reload(platform::Handle study, const std::function<Workers(StudyHandle&)>& reload);

    // Stops both workers and joins them; the series index goes back to 0. With
    // leaveServedLoader, a loader that waits inside a sent call this thread is
    // serving now is only told to stop and retired: waiting for it there would
    // wait for ever.
    void StopWorkers(bool leaveServedLoader = false);
    // Brings up the workers of the current study that are not running: both
    // launched before either is waited for, so the window/level thread is up
    // when the loader's first image is ready; both attached before the wait, so
    // a call served meanwhile that stops the workers stops these.
    void StartWorkers(Workers workers);
    // Loads and renders the current study's first image on this thread, before
    // the workers start (they pass over it), and serves its posted messages and
    // the paint: the first picture waits for no thread start or wake-up.
    void LoadFirstImageHere();
    // Loads one image of the study now, on this thread (no worker runs).
    void LoadOneHere(StudyHandle& study, CImageObject* image);

    bool HasLoader() const { return m_loader != nullptr; }
    bool LoaderRunning() const;
    bool HasRenderer() const { return m_lut != nullptr; }
    // The window/level thread, owned here; null when none runs.
    CLutControl* Renderer() const { return m_lut.get(); }
    // True when no loader (nor a retired one) runs and the window/level thread,
    // if any, rests: no worker touches an image until the next start or resume.
    bool WorkersAtRest() const;

    // The control's thread serves a sent call of `worker` between these two,
    // innermost last.
    void EnterServedCall(std::thread::id worker) { m_servedWorkers.push_back(worker); }
    void LeaveServedCall() { m_servedWorkers.pop_back(); }
    bool IsCurrentLoader(std::thread::id worker) const;
    // True while this thread serves a sent call of the current loader, or loads
    // the first image itself (inside either the host's LoadModify runs).
    bool LoaderIsServed() const;
    // True when the image is held by a loader (current or retired) that waits
    // inside a sent call this thread is serving now.
    bool HeldByServedLoader(const CImageObject& image) const;
    bool HasRetiredLoaders() const { return !m_retiredLoaders.empty(); }
    // Joins the retired loaders whose sent call is no longer being served.
    void ReapRetiredLoaders();

private:
    bool IsServed(const std::unique_ptr<CLoadingImage>& loader) const;

    StudyModel& m_model;
    IViewControl& m_control;
    Stage& m_stage;
    StudyHandle* m_current = nullptr;
    std::unique_ptr<CLoadingImage> m_loader;
    std::unique_ptr<CLutControl> m_lut;
    // Loaders told to stop from inside their own sent call, joined once it returned.
    std::vector<std::unique_ptr<CLoadingImage>> m_retiredLoaders;
    // The worker threads whose sent calls this thread is serving, innermost last.
    std::vector<std::thread::id> m_servedWorkers;
    // True while LoadFirstImageHere loads: the host's LoadModify runs inside it,
    // as inside a loader's sent call.
    bool m_loadingFirstImage = false;
};
