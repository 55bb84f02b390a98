#pragma once
// The study lifecycle of one view control: which open study is current, the
// two workers that serve it, the loader thread (CLoadingImage) and the
// window/level thread (CLutControl), and how studies are opened and closed.
// Both workers are owned here: started by StartWorkers, stopped and joined by
// StopWorkers (each stop serves the control's thread's events while it waits,
// so the host's calls may run), and at the latest by the destructor. A loader
// told to stop from inside a call of its own that the control's thread is
// serving (the host's LoadModify) cannot be joined there: it is kept as
// retired and joined once that call returned (posted by ServedCall), or by the
// next StopWorkers.
// Open and Close hold the module-wide open/close guard while they wait for the
// workers, so neither runs inside the other; a close asked meanwhile (of any
// control), or while the current loader waits inside a served call, is kept
// by its own session and carried out, in the order asked, once the guard is
// free and that call returned.
// Control's (user-interface) thread only; the workers talk to the control
// through IViewControl, never to this object.

#include "platform/handles/HandleTable.h"
#include "viewer/controls/StudyModel.h"

#include <cstdint>
#include <deque>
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
    // The control's part of opening and closing studies.
    class Stage {
    public:
        // Before the workers stop: the running cine players stop.
        virtual void StopCine() = 0;
        // Once the study is current: the control makes its screen if it has none.
        virtual void MakeScreenIfNone() = 0;
        // Closing the current study or all: the screen lets go of every image
        // it shows or waits to place, before the workers stop.
        virtual void DetachScreen() = 0;
        // Closing a study: its images go, their modified states saved first,
        // and the study is left empty for the model to remove.
        virtual void DeleteStudyImages(StudyHandle& study) = 0;
        // A study closed by Close (one study, not all): the host hears it.
        virtual void StudyClosed() = 0;
        // Queues a call for the control's thread, run after the one it is in
        // now; dropped when the control goes first.
        virtual void Post(std::function<void()> call) = 0;

    protected:
        ~Stage() = default;
    };

    // The control's thread serves a sent call of `worker` while one lives
    // (innermost last). Once it ends, the loaders retired inside the call are
    // joined and the closes kept while the loader waited in it are carried out,
    // both posted to the control's thread.
    class ServedCall {
    public:
        ServedCall(StudySession& session, std::thread::id worker);
        ~ServedCall();
        ServedCall(const ServedCall&) = delete;
        ServedCall& operator=(const ServedCall&) = delete;

    private:
        StudySession& m_session;
    };

    // Which workers a start brings up (one already running is kept).
    enum class Workers { None, Renderer, LoaderAndRenderer };

    // The workers report to `control`; `stage` does the control's part of
    // opening and closing.
    StudySession(StudyModel& model, IViewControl& control, Stage& stage);
    ~StudySession();
    StudySession(const StudySession&) = delete;
    StudySession& operator=(const StudySession&) = delete;

    StudyHandle* Current() const { return m_current; }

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
    // Reload under the open/close guard (OpenDicom): false at once when the
    // study is unknown or another open or close holds the guard. The closes
    // kept while it was held are carried out before it returns.
    bool Open(platform::Handle study, const std::function<Workers(StudyHandle&)>& reload);
    // CloseDicom: closes the study (0: every study). False only for a study
    // that is not open. Asked while the guard is held, or for the current
    // study (or all) while its loader waits inside a served call, the close is
    // kept and true returned at once. Another study than the current one closes
    // at once and the workers go on; the current one closes under the guard
    // with its workers stopped first, and all the same way without StudyClosed.
    bool Close(platform::Handle study);
    // The control goes: the closes kept for it are dropped and every study
    // closes at once, guard and served calls notwithstanding.
    void Shutdown();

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

    bool IsCurrentLoader(std::thread::id worker) const;
    // True while this thread serves a sent call of the current loader, or loads
    // the first image itself (inside either the host's LoadModify runs).
    bool LoaderIsServed() const;
    // True when the image is held by a loader (current or retired) that waits
    // inside a sent call this thread is serving now.
    bool HeldByServedLoader(const CImageObject& image) const;

private:
    // A close kept until the guard is free; `order` ranks it among every
    // session's kept closes.
    struct KeptClose {
        std::uint64_t order;
        platform::Handle study;
    };

    // Holds the module-wide open/close guard for its scope, unless another
    // call holds it already (then it holds nothing and tests false).
    class GuardScope;

    bool IsServed(const std::unique_ptr<CLoadingImage>& loader) const;
    // Joins the retired loaders whose sent call is no longer being served.
    void ReapRetiredLoaders();
    void Keep(platform::Handle study);
    // Every study closes with the workers stopped; none is current.
    void CloseAll();
    // While the guard is free, carries out the kept closes of every session,
    // oldest first (each may take the guard again and keep closes of its own).
    static void RunKeptCloses();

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
    // This control's closes kept while the guard was held or its loader served.
    std::deque<KeptClose> m_keptCloses;
};
