#include "viewer/controls/StudySession.h"

#include "viewer/controls/ViewStateWord.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/IViewControl.h"
#include "viewer/image/loading/CLoadingImage.h"
#include "viewer/image/loading/CLutControl.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// Every live session: the guard is module-wide, so the call that lets it go
// carries out the closes any control kept meanwhile.
std::vector<StudySession*>& LiveSessions()
{
    static std::vector<StudySession*> sessions;
    return sessions;
}

// Ranks the kept closes of all sessions in the order they were asked.
std::uint64_t NextCloseOrder()
{
    static std::uint64_t next = 0;
    return next++;
}

}  // namespace

class StudySession::GuardScope {
public:
    GuardScope() : m_taken(!view_module::OpenCloseGuard().exchange(true)) {}
    ~GuardScope()
    {
        if (m_taken)
            view_module::OpenCloseGuard() = false;
    }
    GuardScope(const GuardScope&) = delete;
    GuardScope& operator=(const GuardScope&) = delete;
    explicit operator bool() const { return m_taken; }

private:
    bool m_taken;
};

StudySession::StudySession(StudyModel& model, IViewControl& control, Stage& stage)
    : m_model(model), m_control(control), m_stage(stage)
{
    LiveSessions().push_back(this);
}

// The workers' own destructors stop and join them; the closes kept for this
// control go with it.
StudySession::~StudySession()
{
    std::erase(LiveSessions(), this);
}

StudySession::ServedCall::ServedCall(StudySession& session, std::thread::id worker) : m_session(session)
{
    m_session.m_servedWorkers.push_back(worker);
}

StudySession::ServedCall::~ServedCall()
{
    StudySession& session = m_session;
    session.m_servedWorkers.pop_back();
    // A loader told to stop inside this call can end now: join it soon.
    if (!session.m_retiredLoaders.empty())
        session.m_stage.Post([&session] { session.ReapRetiredLoaders(); });
    // Closes asked inside it run now that the loader no longer waits in it.
    if (!session.LoaderIsServed() && !session.m_keptCloses.empty())
        session.m_stage.Post([] { RunKeptCloses(); });
}

StudyHandle* StudySession::NewStudy()
{
    m_stage.StopCine();
    StopWorkers();
    StudyHandle* study = m_model.NewStudy();
    if (study)
        m_current = study;
    return study;
}

bool StudySession::Reload(platform::Handle handle, const std::function<Workers(StudyHandle&)>& reload)
{
    if (!m_model.FindStudy(handle))
        return false;
    m_stage.StopCine();
    StopWorkers();
    // Stopping served the host's calls: the study may have been closed meanwhile.
    StudyHandle* study = m_model.FindStudy(handle);
    if (!study)
        return false;
    m_current = study;
    m_stage.MakeScreenIfNone();
    StartWorkers(reload(*study));
    return true;
}

bool StudySession::Open(platform::Handle handle, const std::function<Workers(StudyHandle&)>& reload)
{
    if (!m_model.FindStudy(handle))
        return false;
    bool opened = false;
    {
        const GuardScope guard;
        if (!guard)
            return false;
        opened = Reload(handle, reload);
    }
    RunKeptCloses();
    return opened;
}

bool StudySession::Close(platform::Handle handle)
{
    StudyHandle* study = handle == 0 ? nullptr : m_model.FindStudy(handle);
    if (handle != 0 && !study)
        return false;
    if (view_module::OpenCloseGuard().load()) {
        // Asked from a message pumped while an open or a close waits: the study
        // that call works on would go from under it.
        Keep(handle);
        return true;
    }
    if ((handle == 0 || study == m_current) && LoaderIsServed()) {
        // Asked from the host's LoadModify: the loader that raised it waits
        // inside that call, and closing stops it.
        Keep(handle);
        return true;
    }
    if (handle == 0) {
        {
            const GuardScope guard;
            CloseAll();
        }
        RunKeptCloses();
        return true;
    }
    if (study != m_current) {
        // Another open study: no worker serves it, so it closes at once and the
        // current study's workers go on.
        m_stage.DeleteStudyImages(*study);
        m_model.RemoveStudy(study);
        m_stage.StudyClosed();
        return true;
    }
    {
        const GuardScope guard;
        m_stage.DetachScreen();
        StopWorkers();
        m_stage.DeleteStudyImages(*study);
        m_model.RemoveStudy(study);
        m_current = nullptr;
    }
    m_stage.StudyClosed();
    RunKeptCloses();
    return true;
}

void StudySession::Shutdown()
{
    m_keptCloses.clear();
    CloseAll();
}

void StudySession::Keep(platform::Handle study)
{
    m_keptCloses.push_back({NextCloseOrder(), study});
}

void StudySession::CloseAll()
{
    view_module::SetSeriesIndex(0);
    m_stage.DetachScreen();
    StopWorkers();
    while (!m_model.Studies().empty()) {
        StudyHandle* study = m_model.Studies().front().get();
        m_stage.DeleteStudyImages(*study);
        m_model.RemoveStudy(study);
    }
    m_current = nullptr;
}

void StudySession::RunKeptCloses()
{
    while (!view_module::OpenCloseGuard().load()) {
        StudySession* oldest = nullptr;
        for (StudySession* session : LiveSessions())
            if (!session->m_keptCloses.empty() &&
                (!oldest || session->m_keptCloses.front().order < oldest->m_keptCloses.front().order))
                oldest = session;
        if (!oldest)
            return;
        const platform::Handle study = oldest->m_keptCloses.front().study;
        oldest->m_keptCloses.pop_front();
        oldest->Close(study);  // a study closed meanwhile: false, nothing to do
    }
}

void StudySession::StopWorkers(bool leaveServedLoader)
{
    if (m_lut) {
        m_lut->Stop();
        m_lut.reset();
    }
    if (m_loader) {
        if (leaveServedLoader && LoaderIsServed()) {
            // It ends once the call it waits in returns: it finishes the image it
            // holds busy (never deleted while busy) and stops before the next one.
            m_loader->RequestStop();
            m_retiredLoaders.push_back(std::move(m_loader));
        } else {
            m_loader->Stop();
            m_loader.reset();
        }
    }
    ReapRetiredLoaders();
    view_module::SetSeriesIndex(0);
}

void StudySession::StartWorkers(Workers workers)
{
    if (!m_current || workers == Workers::None)
        return;
    // The loader is counted live first: the window/level thread rests only once
    // a pass found nothing to render after every loader ended. The wait ends for
    // a thread that is no longer attached.
    CLoadingImage* loaderStarting = nullptr;
    if (workers == Workers::LoaderAndRenderer && !m_loader) {
        auto worker = std::make_unique<CLoadingImage>(&m_current->series, &m_control);
        if (worker->Launch()) {
            loaderStarting = worker.get();
            m_loader = std::move(worker);
        }
    }
    CLutControl* lutStarting = nullptr;
    if (!m_lut) {
        auto worker = std::make_unique<CLutControl>(&m_current->series, &m_control);
        if (worker->Launch()) {
            lutStarting = worker.get();
            m_lut = std::move(worker);
        }
    }
    WaitForWorkers([&] {
        return (!loaderStarting || m_loader.get() != loaderStarting || loaderStarting->Started()) &&
               (!lutStarting || m_lut.get() != lutStarting || lutStarting->Started());
    });
}

void StudySession::LoadFirstImageHere()
{
    if (!m_current)
        return;
    // What the loader and the window/level threads would do first, done here.
    // The messages and their order are the threads': the attributes,
    // LoadModify, the posted VC_IMAGE_READY, then the picture's
    // VU_IMAGE_CHANGED (posted too, so it follows). The threads would take a
    // thread start, a wake-up after LoadModify, and the wake-ups of the
    // window/level thread and of this one: on a busy machine each can wait a
    // scheduler tick or more.
    CImageObject* first = nullptr;
    {
        CLoadingImage loader(&m_current->series, &m_control);
        m_loadingFirstImage = true;
        first = loader.LoadFirstHere();
        m_loadingFirstImage = false;
    }
    if (!first || !m_model.HandleOf(first))
        return;
    CLutControl renderer;
    if (renderer.RenderMarked(first))
        m_control.PostViewMessage(ViewMessage::Update, VU_IMAGE_CHANGED, intptr_t(first));
    // Served now, as the wait for the workers' start would serve them next: the
    // screen draws the picture, then the window paints it, before starting the
    // workers costs anything.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
}

void StudySession::LoadOneHere(StudyHandle& study, CImageObject* image)
{
    CLoadingImage oneShot(&study.series, &m_control);
    oneShot.LoadOne(image);
    oneShot.Stop();
}

bool StudySession::LoaderRunning() const
{
    return m_loader && m_loader->IsRunning();
}

bool StudySession::WorkersAtRest() const
{
    if (LoaderRunning())
        return false;
    for (const auto& loader : m_retiredLoaders)
        if (loader->IsRunning())
            return false;
    return !m_lut || (m_lut->StateFlags() & (CLutControl::kSuspended | CLutControl::kIdle | CLutControl::kNotRunning));
}

bool StudySession::IsCurrentLoader(std::thread::id worker) const
{
    return m_loader && m_loader->ThreadId() == worker;
}

bool StudySession::IsServed(const std::unique_ptr<CLoadingImage>& loader) const
{
    return loader && std::find(m_servedWorkers.begin(), m_servedWorkers.end(), loader->ThreadId()) != m_servedWorkers.end();
}

bool StudySession::LoaderIsServed() const { return m_loadingFirstImage || IsServed(m_loader); }

bool StudySession::HeldByServedLoader(const CImageObject& image) const
{
    // Only a loader holds an image that is not loaded yet.
    if (!image.IsBusy() || image.IsLoaded())
        return false;
    return LoaderIsServed() || std::any_of(m_retiredLoaders.begin(), m_retiredLoaders.end(),
                                           [this](const auto& loader) { return IsServed(loader); });
}

void StudySession::ReapRetiredLoaders()
{
    // Stop pumps, and a call served meanwhile may retire or reap loaders itself:
    // each loader is taken out of the list before it is joined.
    for (;;) {
        auto it = std::find_if(m_retiredLoaders.begin(), m_retiredLoaders.end(),
                               [this](const auto& loader) { return !IsServed(loader); });
        if (it == m_retiredLoaders.end())
            return;
        std::unique_ptr<CLoadingImage> loader = std::move(*it);
        m_retiredLoaders.erase(it);
        loader->Stop();
    }
}
