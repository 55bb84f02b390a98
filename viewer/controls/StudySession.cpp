#include "viewer/controls/StudySession.h"

#include "viewer/controls/ViewStateWord.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/IViewControl.h"
#include "viewer/image/loading/CLoadingImage.h"
#include "viewer/image/loading/CLutControl.h"

#include <QCoreApplication>

#include <algorithm>

StudySession::StudySession(StudyModel& model, IViewControl& control, Stage& stage)
    : m_model(model), m_control(control), m_stage(stage)
{
}

// The workers' own destructors stop and join them.
StudySession::~StudySession() = default;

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
