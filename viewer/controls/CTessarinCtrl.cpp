/*
 * A view control that automation hosts drive through a dispatch table of properties and methods
 * and hear through an event set. It holds an image model, a StudySession that runs a loader and a
 * LUT renderer worker, and at most one screen object, made by a factory for the current display
 * mode. Workers and the screen send view messages (Command, Update, Event) through SendViewMessage
 * or PostViewMessage, which run them on the control's thread, and HandleViewMessage routes them.
 * Commands and updates are mostly forwarded to the screen, while events become host events such as
 * StatusChange with a kind number. Methods that change a study's image lists do so under
 * UiImageLock, and deletions stop the workers first and restart them after. Tool, grid, display
 * mode and flags live in a module-wide view state word, and the base path is module-wide too.
 */
#include "viewer/controls/CTessarinCtrl.h"

#include "common/modality/ModalityFolderTable.h"
#include "platform/automation/DispatchTableBuilder.h"
#include "platform/automation/ServerModule.h"
#include "platform/loop/IMessageBox.h"
#include "platform/loop/PumpingWait.h"
#include "viewer/controls/AutomationText.h"
#include "viewer/controls/ToolCursor.h"
#include "viewer/controls/ViewStateWord.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/ImageLock.h"
#include "viewer/image/UiImageLock.h"
#include "viewer/image/annotation/CShapeTool.h"
#include "viewer/image/loading/CLoadingImage.h"
#include "viewer/image/loading/CLutControl.h"

#include <QPainter>
#include <QResizeEvent>
#include <QThread>

#include <chrono>
#include <thread>

using platform::Handle;
using platform::VarType;
using view_text::FromGbk;
using view_text::ToGbk;

namespace {

// A function-local static, so SetDefaultScreenFactory and every constructor reach the same object,
// created on first use.
ScreenFactory& DefaultFactory()
{
    static ScreenFactory factory;
    return factory;
}

}  // namespace

// The placeholder paint fills the whole rectangle, which is why the widget can be marked as
// opaque-painting.
CTessarinCtrl::CTessarinCtrl() : m_model(this), m_screenFactory(DefaultFactory()), m_target(this)
{
    tool_cursor::Load(tool_cursor::kSelect);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(64, 48);
    resize(640, 480);
}

CTessarinCtrl::~CTessarinCtrl()
{
    // The window going away: the host hears it, every study is closed with its
    // saved states, and the shared overlay font goes.
    HandleViewMessage(ViewMessage::Event, VE_DESTROYED, 0);
    m_session.Shutdown();
    ReleaseOverlayFont();
    // The screen goes last, after the session's shutdown and the font release.
    DropScreen();
}

void CTessarinCtrl::SetDefaultScreenFactory(ScreenFactory factory)
{
    DefaultFactory() = std::move(factory);
}

// Built once on first call and shared by every instance. IDs 1 to 4 are properties with a getter
// and setter, 5 to 31 are methods, and -552 is AboutBox.
const platform::DispatchTable& CTessarinCtrl::Dispatch()
{
    using C = CTessarinCtrl;
    static const platform::DispatchTable table =
        platform::DispatchTableBuilder<C>()
            .Property(1, "currentpath", &C::GetCurrentPath, &C::SetCurrentPath)
            .Property(2, "doubleflags", &C::GetDoubleFlags, &C::SetDoubleFlags)
            .Property(3, "viewtype", &C::GetViewType, &C::SetViewType)
            .Property(4, "enableflags", &C::GetEnableFlags, &C::SetEnableFlags)
            .Method(5, "SetView", &C::SetView)
            .Method(6, "CallAPI", &C::CallAPI)
            .Method(7, "NewDicom", &C::NewDicom)
            .Method(8, "OpenDicom", &C::OpenDicom)
            .Method(9, "CloseDicom", &C::CloseDicom)
            .Method(10, "AddFile", &C::AddFile)
            .Method(11, "SetPalette", &C::SetPalette)
            .Method(12, "PushStack", &C::PushStack)
            .Method(13, "ModifyObject", &C::ModifyObject)
            .Method(14, "GetInfo", &C::GetInfo)
            .Method(15, "GetLable", &C::GetLable)
            .Method(16, "SetLable", &C::SetLable)
            .Method(17, "ChangeObject", &C::ChangeObject)
            .Method(18, "GetUID", &C::GetUID)
            .Method(19, "GetIcon", &C::GetIcon)
            .Method(20, "PrintImage", &C::PrintImage)
            .Method(21, "SetIcon", &C::SetIcon)
            .Method(22, "EvenPicture", &C::EvenPicture)
            .Method(23, "Copy", &C::Copy)
            .Method(24, "SaveBitmap", &C::SaveBitmap)
            .Method(25, "GetModality", &C::GetModality)
            .Method(26, "MakeLong", &C::MakeLong)
            .Method(27, "SortImage", &C::SortImage)
            .Method(28, "DeleteSelect", &C::DeleteSelect)
            .Method(29, "GetHistogram", &C::GetHistogram)
            .Method(30, "OpenFile", &C::OpenFile)
            .Method(31, "GetDIB", &C::GetDIB)
            .Method(-552, "AboutBox", &C::AboutBox)
            .Build();
    return table;
}

// Each FireEvent call must pass arguments in the types listed here. For example, RaiseSaveModify
// passes two strings around two doubles and three ints, in the SaveModify order.
const platform::EventSet& CTessarinCtrl::EventDecls()
{
    static const platform::EventSet events{
        {kImageWLChange, "ImageWLChange", {VarType::I4, VarType::I4, VarType::I4}},
        {kStatusChange, "StatusChange", {VarType::I4, VarType::I4, VarType::I4}},
        {kSaveModify, "SaveModify",
         {VarType::BStr, VarType::R8, VarType::R8, VarType::I4, VarType::I4, VarType::I4, VarType::BStr}},
        {kLoadModify, "LoadModify", {VarType::BStr}},
        {kPopMenu, "PopMenu", {VarType::I4, VarType::I4}},
        {kSelectImage, "SelectImage", {VarType::BStr, VarType::I4}},
        {kEvenPicture, "EvenPicture", {VarType::I4}},
        {kDeletePicture, "DeletePicture", {VarType::BStr}},
        {kDeleteSeries, "DeleteSeries", {VarType::I4}},
        {kEvenFrame, "EvenFrame", {VarType::I4, VarType::I4, VarType::I4}},
        {kSelectImageObject, "SelectImageObject", {VarType::I4}},
        {kModify, "Modify", {VarType::I4}},
    };
    return events;
}

// ---------------------------------------------------------------------------
// Properties

void CTessarinCtrl::SetCurrentPath(const QString& path)
{
    m_currentPath = path;
    // CurrentPath and OverlayScriptFor read the module-wide base path rather than m_currentPath.
    view_module::SetBasePath(path.toStdString());
    SetModifiedFlag();
}

void CTessarinCtrl::SetDoubleFlags(bool value)
{
    m_doubleFlags = value;
    // AssignViewState sets only the bits in its mask, so the other view state fields are left
    // alone.
    view_module::AssignViewState(kViewStateDoubleFlag, value ? kViewStateDoubleFlag : 0);
    SetModifiedFlag();
}

void CTessarinCtrl::SetViewType(int value)
{
    m_viewType = value;
    SetModifiedFlag();
}

void CTessarinCtrl::SetEnableFlags(int value)
{
    m_enableFlags = value;
    // Only the value 0 turns the interaction-off bit on; any other value clears it.
    view_module::AssignViewState(kViewStateInteractionOff, value == 0 ? kViewStateInteractionOff : 0);
    SetModifiedFlag();
}

// ---------------------------------------------------------------------------
// IViewControl

uint32_t CTessarinCtrl::ViewState() const
{
    return view_module::ViewState().load();
}

std::string CTessarinCtrl::CurrentPath() const
{
    return view_module::BasePath();
}

// On the control's own thread the message is handled at once. From another thread it runs
// synchronously on the control's thread through SendCall, and the worker waits for the result.
intptr_t CTessarinCtrl::SendViewMessage(ViewMessage message, int code, intptr_t param)
{
    if (QThread::currentThread() == thread())
        return HandleViewMessage(message, code, param);
    // Progress is ignored here: a worker telling it does not wait for a round trip
    // to this thread (the window/level thread sends it right before the first
    // picture of a stack).
    if (message == ViewMessage::Update && code == VU_PROGRESS)
        return 0;
    intptr_t result = 0;
    // The worker's id lets the session know which worker is being served and whether it is the
    // current loader.
    const std::thread::id worker = std::this_thread::get_id();
    platform::SendCall(m_target, [this, &result, message, code, param, worker] {
        const StudySession::ServedCall served(m_session, worker);
        // Only the current loader's attributes-ready message takes the fast path, which may start
        // decoding in the same visit.
        if (message == ViewMessage::Command && code == VC_ATTRIBUTES_READY && m_session.IsCurrentLoader(worker))
            result = AttributesReadyFromLoader(reinterpret_cast<CImageObject*>(param));
        else
            result = HandleViewMessage(message, code, param);
    });
    return result;
}

void CTessarinCtrl::PostViewMessage(ViewMessage message, int code, intptr_t param)
{
    // Posting always queues, even from the control's own thread, so the image pointer is checked
    // when the call runs, not when it is posted.
    platform::PostCall(m_target, [this, message, code, param] {
        // A posted redraw request (a loader's, or the first picture's) for an image
        // deleted while it was queued (DeleteSelect, a close) is dropped: no cell
        // shows that image any more.
        if (((message == ViewMessage::Command && code == VC_IMAGE_READY) ||
             (message == ViewMessage::Update && code == VU_IMAGE_CHANGED)) &&
            !m_model.HandleOf(reinterpret_cast<const CImageObject*>(param)))
            return;
        HandleViewMessage(message, code, param);
    });
}

// Returns kDecodeStartTaken only when it also raised the decode start here, and 0 otherwise.
intptr_t CTessarinCtrl::AttributesReadyFromLoader(CImageObject* image)
{
    OnViewCommand(VC_ATTRIBUTES_READY, reinterpret_cast<intptr_t>(image));
    // The loader has nothing to do between the two steps when the overlay names no
    // value to read from the file: the decode start (LoadModify) follows at once,
    // in this visit, instead of in a second round trip to this thread.
    if (!image || !image->m_overlay.m_items.empty())
        return 0;
    OnViewCommand(VC_DECODE_START, reinterpret_cast<intptr_t>(image));
    return kDecodeStartTaken;
}

intptr_t CTessarinCtrl::HandleViewMessage(ViewMessage message, int code, intptr_t param)
{
    switch (message) {
    case ViewMessage::Command:
        return OnViewCommand(code, param);
    case ViewMessage::Update:
        return OnViewUpdate(code, param);
    case ViewMessage::Event:
        return OnViewEvent(code, param);
    }
    return 0;
}

// With no screen every forward is dropped and reads as 0.
intptr_t CTessarinCtrl::ToScreen(ViewMessage message, int code, intptr_t param)
{
    return m_screen ? m_screen->SendViewMessage(message, code, param) : 0;
}

// The overlay script is chosen from the base path and the modality short name found for the
// image's SOP class UID. The name stays empty when the UID is empty or not in the table.
std::string CTessarinCtrl::OverlayScriptFor(const CImageObject& image)
{
    std::string shortName;
    if (!image.m_sopClassUid.empty())
        if (auto row = FindModalityBySopClass(image.m_sopClassUid))
            shortName = std::string(row->shortName);
    return OverlayScriptPath(view_module::BasePath(), shortName);
}

intptr_t CTessarinCtrl::OnViewCommand(int code, intptr_t param)
{
    switch (code) {
    case VC_ATTRIBUTES_READY:
        // Runs inside the loader's send: the image is the loader's until it returns.
        if (auto* image = reinterpret_cast<CImageObject*>(param))
            image->m_overlay.Load(OverlayScriptFor(*image));
        break;
    case VC_IMAGE_READY:
        // The loader has already woken the window/level thread for the new picture.
        ToScreen(ViewMessage::Update, VU_REFRESH_IMAGE, param);
        break;
    case VC_LAYOUT:
    case VC_FIT:
        ToScreen(ViewMessage::Command, code, param);
        break;
    case VC_RESET:
    case VC_SET_WINDOW:
        // Window changes and resets must not run while the renderer is drawing, so they go through
        // the pause below.
        ForwardWithLutPaused(code, param);
        break;
    case VC_DECODE_START:
        if (auto* image = reinterpret_cast<CImageObject*>(param); image && !image->m_sopInstanceUid.empty())
            FireEvent(kLoadModify, FromGbk(image->m_sopInstanceUid));
        break;
    default:
        break;
    }
    return 0;
}

// Pumps events until the renderer pauses or is replaced, for up to five minutes. The pump can
// serve host calls that close the study or drop the screen, which is why both are checked again
// before forwarding. When the renderer was replaced, nothing is forwarded and nothing is resumed.
void CTessarinCtrl::ForwardWithLutPaused(int code, intptr_t param)
{
    CLutControl* lut = m_session.Renderer();
    if (!m_screen || !lut)
        return;
    platform::PumpUntil([this, lut] { return m_session.Renderer() != lut || lut->Pause(); }, std::chrono::minutes(5));
    if (m_session.Renderer() != lut || !m_screen)
        return;
    ToScreen(ViewMessage::Command, code, param);
    lut->Resume(nullptr);
}

intptr_t CTessarinCtrl::OnViewUpdate(int code, intptr_t param)
{
    switch (code) {
    case VU_SHOW_FROM:
    case VU_IMAGE_CHANGED:
        ToScreen(ViewMessage::Update, code, param);
        break;
    case VU_SELECT_SERIES:
        SelectSeries(param);
        break;
    case VU_RESUME_LUT:
        // Nothing is resumed when no renderer is attached.
        if (CLutControl* lut = m_session.Renderer())
            lut->Resume(nullptr);
        break;
    default:
        break;
    }
    return 0;
}

// Out-of-range indices raise VE_SERIES_RANGE with 3 when past the end and 2 when negative. A valid
// index is packed as (index << 16) | 1, so index 2 becomes 131073, which reaches the host as
// StatusChange(4, 1, 131073).
void CTessarinCtrl::SelectSeries(intptr_t index)
{
    StudyHandle* current = m_session.Current();
    if (!current)
        return;
    // A study with no series has size 0, so any index of 0 or more reports 3.
    if (index >= intptr_t(current->series.size())) {
        HandleViewMessage(ViewMessage::Event, VE_SERIES_RANGE, 3);
        return;
    }
    if (index < 0) {
        HandleViewMessage(ViewMessage::Event, VE_SERIES_RANGE, 2);
        return;
    }
    if (m_screen)
        ToScreen(ViewMessage::Update, VU_SHOW_FROM, reinterpret_cast<intptr_t>(current->series[size_t(index)]));
    // The series index is stored even when no screen exists to show it.
    view_module::SetSeriesIndex(int(index));
    HandleViewMessage(ViewMessage::Event, VE_SERIES_RANGE, intptr_t(int32_t((uint32_t(index) << 16) | 1u)));
}

// Gives 0 for a pointer the model does not know, so events about foreign images carry handle 0.
int CTessarinCtrl::HandleFromImage(intptr_t image) const
{
    return int(m_model.HandleOf(reinterpret_cast<const CImageObject*>(image)));
}

intptr_t CTessarinCtrl::OnViewEvent(int code, intptr_t param)
{
    // param is split into 16-bit words: 0x00030002 gives low 2 and high 3.
    const uint32_t low = uint32_t(param) & 0xFFFF;
    const uint32_t high = (uint32_t(param) >> 16) & 0xFFFF;
    switch (code) {
    case VE_LOAD_FINISHED:
        FireEvent(kStatusChange, 0, 1, 0);
        break;
    case VE_STUDY_CLOSED:
        FireEvent(kStatusChange, 1, 1, 0);
        break;
    case VE_CURRENT_CHANGED:
        FireEvent(kStatusChange, 3, 0, HandleFromImage(param));
        break;
    case VE_SERIES_RANGE:
        FireEvent(kStatusChange, 4, 1, int(param));
        break;
    case VE_DESTROYED:
        FireEvent(kStatusChange, 5, 1, 0);
        break;
    case VE_PAGES:
        FireEvent(kStatusChange, 7, int(low), int(high));
        break;
    case VE_STACK_POSITION:
        FireEvent(kStatusChange, 8, 0, int(param));
        break;
    case VE_CINE_STOPPED:
        FireEvent(kStatusChange, 9, 0, int(param));
        break;
    case VE_HOVER_IMAGE:
        FireEvent(kStatusChange, 10, 0, HandleFromImage(param));
        break;
    case VE_CONTEXT_MENU:
        // While any cine player runs, the context menu event is swallowed.
        if (view_module::RunningCinePlayers().load() == 0)
            FireEvent(kPopMenu, int(low), int(high));
        break;
    case VE_IMAGE_CLICKED:
        // Only images of this control's studies are named; anything else is not read.
        if (const int handle = HandleFromImage(param)) {
            auto* image = reinterpret_cast<CImageObject*>(param);
            FireEvent(kSelectImage, FromGbk(image->m_sopInstanceUid), image->m_currentFrame);
            FireEvent(kSelectImageObject, handle);
        }
        break;
    case VE_GRID:
        FireEvent(kStatusChange, 13, int(low), int(high));
        break;
    case VE_PICTURE:
        FireEvent(kEvenPicture, HandleFromImage(param));
        break;
    case VE_MODIFIED:
        FireEvent(kModify, HandleFromImage(param));
        break;
    case VE_CELL_IMAGE_CHANGED:
        FireEvent(kStatusChange, 16, 0, HandleFromImage(param));
        break;
    case VE_IMAGE_REDRAWN:
        FireEvent(kStatusChange, 17, 0, HandleFromImage(param));
        break;
    default:  // VE_TOOL_SET, 2 and codes above 17 raise nothing
        break;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Cine, screen

void CTessarinCtrl::StopCine()
{
    // Only acts when a screen exists and some cine player runs, then reports the stop as
    // StatusChange(9, 0, 0).
    if (m_screen && view_module::RunningCinePlayers().load() > 0) {
        ToScreen(ViewMessage::Update, VU_STOP_CINE, 0);
        HandleViewMessage(ViewMessage::Event, VE_CINE_STOPPED, 0);
    }
}

void CTessarinCtrl::MakeScreen(int mode)
{
    // The old screen is dropped before the factory runs, so at most one screen exists. If the
    // factory yields none, paintEvent draws the placeholder.
    DropScreen();
    if (m_screenFactory)
        m_screen = m_screenFactory(mode, this, *this);
    if (m_screen) {
        if (QWidget* w = m_screen->Widget()) {
            w->setGeometry(rect());
            w->show();
        }
    }
    update();
}

void CTessarinCtrl::MakeScreenIfNone()
{
    if (!m_screen)
        MakeScreen(ViewStateMode(ViewState()));
}

void CTessarinCtrl::DropScreen()
{
    m_screen.reset();
}

void CTessarinCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A screen with its own widget covers this one, so nothing is drawn underneath.
    if (m_screen && m_screen->Widget())
        return;
    painter.fillRect(rect(), Qt::black);
    painter.setPen(Qt::white);
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("View"));
}

void CTessarinCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_screen) {
        if (QWidget* w = m_screen->Widget())
            w->setGeometry(rect());
        const QSize size = event->size();
        // Height goes in the high word and width in the low word, so 640 x 480 is sent as (480 <<
        // 16) | 640.
        ToScreen(ViewMessage::Update, VU_SIZE, intptr_t(int32_t((uint32_t(size.height()) << 16) | (uint32_t(size.width()) & 0xFFFF))));
    }
}

// ---------------------------------------------------------------------------
// Study methods

int CTessarinCtrl::NewDicom()
{
    StudyHandle* study = m_session.NewStudy();
    // 0 tells the host no study was made.
    return study ? int(study->handle) : 0;
}

bool CTessarinCtrl::OpenDicom(int hd)
{
    // The callback tells the session which workers to start. An empty study starts none.
    return m_session.Open(Handle(hd), [this](StudyHandle& current) {
        if (current.series.empty())
            return StudySession::Workers::None;
        // Series 0 is selected, and its first image is loaded on this thread, before any worker
        // starts.
        HandleViewMessage(ViewMessage::Update, VU_SELECT_SERIES, 0);
        m_session.LoadFirstImageHere();
        // The host's LoadModify may have made another study current.
        return m_session.Current() == &current ? StudySession::Workers::LoaderAndRenderer
                                               : StudySession::Workers::None;
    });
}

void CTessarinCtrl::RaiseSaveModify(CImageObject* image)
{
    // Unmodified images raise nothing.
    if (!(image->Flags() & kImageModified))
        return;
    FireEvent(kSaveModify, FromGbk(image->m_sopInstanceUid), image->m_zoom, image->m_measureScale,
              image->m_windowWidth, image->m_windowCentre, int(image->Flags()), FromGbk(image->m_overlayString));
}

void CTessarinCtrl::ReleaseFromScreen(const std::vector<CImageObject*>& images)
{
    if (!m_screen)
        return;
    for (CImageObject* image : images)
        m_screen->ReleaseImage(image);
}

// All images of every stack are collected and released from the screen in one pass before the
// first is deleted.
void CTessarinCtrl::DeleteStudyImages(StudyHandle& study)
{
    // The screen may show an image of a study that is not the current one (placed
    // in display modes 1-3, or still tiled in mode 0 after NewDicom), or wait to
    // place one: it lets go of every image of the study before any goes.
    std::vector<CImageObject*> images;
    for (CImageObject* head : study.series)
        for (CImageObject* image = head; image; image = image->GetNext())
            images.push_back(image);
    ReleaseFromScreen(images);
    // Slot by slot from the front, each stack from its first image.
    while (!study.series.empty()) {
        CImageObject* head = study.series.front();
        // The slot is removed before its images go, so the study never lists a freed head.
        // DeleteImage's result is taken as the next image of the stack.
        study.series.erase(study.series.begin());
        while (head) {
            RaiseSaveModify(head);
            head = m_model.DeleteImage(head);
        }
    }
}

bool CTessarinCtrl::CloseDicom(int hd)
{
    return m_session.Close(Handle(hd));
}

void CTessarinCtrl::DetachScreen()
{
    ToScreen(ViewMessage::Update, VU_DETACH_ALL, 0);
}

void CTessarinCtrl::StudyClosed()
{
    HandleViewMessage(ViewMessage::Event, VE_STUDY_CLOSED, 0);
}

void CTessarinCtrl::Post(std::function<void()> call)
{
    platform::PostCall(m_target, std::move(call));
}

bool CTessarinCtrl::AddFile(int hd, const QString& filename, int series)
{
    // A missing study, an empty file name or a negative series index fails before any image is
    // made.
    if (!m_model.FindStudy(Handle(hd)) || filename.isEmpty() || series < 0)
        return false;
    CImageObject* image = m_model.NewImage(filename.toStdString());
    if (!image)
        return false;
    const UiImageLock lock;  // the loader and LUT thread may walk this array
    // Taking the lock may have served the host's calls: look the study up again.
    StudyHandle* study = m_model.FindStudy(Handle(hd));
    if (!study) {
        m_model.DeleteImage(image);
        return false;
    }
    // An index at or past the end appends a new stack, so series 10 on a study with 2 stacks
    // becomes stack 2.
    if (size_t(series) >= study->series.size()) {
        study->series.push_back(image);
        return true;
    }
    // An existing stack gets the image at its tail.
    if (CImageObject* head = study->series[size_t(series)]) {
        head->GetTail()->InsertAfter(image);
        return true;
    }
    // A null slot cannot take the image, so the new image is deleted again.
    m_model.DeleteImage(image);
    return false;
}

bool CTessarinCtrl::PushStack(int hd, const QString& filename)
{
    // Only the renderer is restarted afterwards.
    return m_session.Reload(Handle(hd), [this, hd, &filename](StudyHandle& study) {
        // For an empty study, AddFile with series 0 makes the file stack 0, because 0 is not below
        // the size 0.
        if (study.series.empty())
            AddFile(hd, filename, 0);
        else if (!filename.isEmpty())
            PushOnFirstStack(study, filename);
        // The new first stack head is loaded on this thread before series 0 is selected.
        if (!study.series.empty() && study.series[0])
            m_session.LoadOneHere(study, study.series[0]);
        HandleViewMessage(ViewMessage::Update, VU_SELECT_SERIES, 0);
        return StudySession::Workers::Renderer;
    });
}

// The new file becomes the head of stack 0, and only as many images as the grid has cells stay.
// With a 2 x 2 grid, item moves three times to the fourth image and everything after it is
// dropped. Columns and rows count as at least 1.
void CTessarinCtrl::PushOnFirstStack(StudyHandle& study, const QString& filename)
{
    CImageObject* image = m_model.NewImage(filename.toStdString());
    if (!image)
        return;
    const UiImageLock lock;  // no worker runs: taken at once
    CImageObject* head = study.series[0];
    if (!head) {
        m_model.DeleteImage(image);
        return;
    }
    head->InsertBefore(image);
    study.series[0] = image;
    const uint32_t state = ViewState();
    const int keep = std::max(1, ViewStateCols(state)) * std::max(1, ViewStateRows(state));
    CImageObject* item = image;
    for (int k = 1; k < keep && item; ++k)
        item = item->GetNext();
    // Everything after the first cols × rows images goes, its state saved
    // first; the screen lets go of it before (a mode 1-3 cell or the
    // placement waiting may hold it; mode 0 shows the series again below).
    std::vector<CImageObject*> dropped;
    for (CImageObject* next = item ? item->GetNext() : nullptr; next; next = next->GetNext())
        dropped.push_back(next);
    ReleaseFromScreen(dropped);
    for (CImageObject* gone : dropped) {
        RaiseSaveModify(gone);
        m_model.DeleteImage(gone);
    }
}

bool CTessarinCtrl::ChangeObject(int hd, const QString& uid)
{
    // The UID is compared in GBK; text that does not convert becomes empty.
    const std::string id = ToGbk(uid);
    return m_session.Reload(Handle(hd), [this, &id](StudyHandle& study) {
        if (!study.series.empty()) {
            // Only stack 0 is searched, and only its first matching image is cleared and reloaded.
            for (CImageObject* image = study.series[0]; image; image = image->GetNext()) {
                if (image->m_sopInstanceUid != id)
                    continue;
                RaiseSaveModify(image);
                image->Clear();
                m_session.LoadOneHere(study, image);
                break;
            }
        }
        HandleViewMessage(ViewMessage::Update, VU_SELECT_SERIES, 0);
        return StudySession::Workers::Renderer;
    });
}

int CTessarinCtrl::OpenFile(const QString& filename)
{
    if (filename.isEmpty())
        return 0;
    ::OpenFile(filename.toStdString(), [this](int position, int count, Handle dib) {
        FireEvent(kEvenFrame, position, count, int(dib));
    });
    // The result is 0 in every case; frames reach the host only as events.
    return 0;
}

bool CTessarinCtrl::SortImage()
{
    // The lock is only taken when a current study with stacks exists.
    if (!m_session.Current() || m_session.Current()->series.empty())
        return false;
    bool moved = false;
    {
        const UiImageLock lock;
        StudyHandle* current = m_session.Current();
        if (!current)  // closed by a call served while the lock was taken
            return false;
        for (CImageObject*& slot : current->series) {
            if (!slot)
                continue;
            bool passMoved = true;
            // SortStack is repeated until a pass moves nothing. The head is read again after each
            // moving pass, since the sort may have put another image first.
            while (passMoved) {
                passMoved = slot->SortStack();
                if (passMoved) {
                    moved = true;
                    slot = slot->GetHead();
                }
            }
        }
    }
    // Only display mode 0 has the screen let go of everything after a reorder.
    if (moved && m_screen && ViewStateMode(ViewState()) == 0)
        ToScreen(ViewMessage::Update, VU_DETACH_ALL, 0);
    return moved;
}

bool CTessarinCtrl::DeleteSelect()
{
    if (!m_session.Current() || m_session.Current()->series.empty())
        return false;
    // The screen lets go of all images before the workers stop.
    ToScreen(ViewMessage::Update, VU_DETACH_ALL, 0);
    // No worker may hold an image that goes: both stop, and come back afterwards.
    const bool loaderWasRunning = m_session.LoaderRunning();
    const bool lutWasAttached = m_session.HasRenderer();
    const int seriesIndex = view_module::FullSeriesIndex();
    // From the host's LoadModify the loader waits inside the call that raised it.
    m_session.StopWorkers(true);
    // The series index read before StopWorkers is written back after it.
    view_module::SetSeriesIndex(seriesIndex);
    std::vector<QString> deletedIds;
    std::vector<int> removedSlots;
    StudyHandle* current = nullptr;
    {
        const UiImageLock lock;
        current = m_session.Current();
        if (!current)  // closed by a call served while the workers stopped
            return false;
        // VU_DETACH_ALL above emptied the screen, but calls served while the workers
        // stopped may have shown or placed images again: the screen lets go of
        // exactly those that go.
        std::vector<CImageObject*> going;
        for (CImageObject* head : current->series)
            for (CImageObject* image = head; image; image = image->GetNext())
                if ((image->Flags() & kImageMarked) && !image->IsBusy())
                    going.push_back(image);
        ReleaseFromScreen(going);
        for (CImageObject*& slot : current->series) {
            CImageObject* image = slot;
            while (image) {
                CImageObject* next = image->GetNext();
                if ((image->Flags() & kImageMarked) && !image->IsBusy()) {
                    deletedIds.push_back(FromGbk(image->m_sopInstanceUid));
                    // The head is noted before the delete. If it goes, the slot moves to the next
                    // image, so A(marked) -> B(marked) -> C leaves C at the head.
                    const bool wasHead = image == slot;
                    m_model.DeleteImage(image);
                    if (wasHead)
                        slot = next;
                }
                image = next;
            }
        }
        if (!deletedIds.empty()) {
            // i is not advanced after an erase, so indices are reported in the shrinking list:
            // empty slots 1 and 2 are both reported as 1.
            for (size_t i = 0; i < current->series.size();) {
                if (current->series[i]) {
                    ++i;
                    continue;
                }
                current->series.erase(current->series.begin() + std::ptrdiff_t(i));
                removedSlots.push_back(int(i));
            }
        }
    }
    // Events are raised only after the lock is released, because their handlers may call back into
    // this control.
    for (const QString& id : deletedIds)
        FireEvent(kDeletePicture, id);
    for (int slot : removedSlots)
        FireEvent(kDeleteSeries, slot);
    // The events' handlers may have closed the study or made another current.
    current = m_session.Current();
    // Workers restart only for a study that still has stacks and only if they ran before. The
    // loader restarts only if it was running.
    if (current && !current->series.empty() && (loaderWasRunning || lutWasAttached))
        m_session.StartWorkers(loaderWasRunning ? StudySession::Workers::LoaderAndRenderer
                                                : StudySession::Workers::Renderer);
    // True only when at least one image went.
    return !deletedIds.empty();
}

bool CTessarinCtrl::SetView(int cols, int rows)
{
    // Values of 9 or more become 9, values below 2 become 1, and the rest stay, so 0 or a negative
    // value gives 1.
    auto clamp = [](int v) { return v >= 9 ? 9 : (v < 2 ? 1 : v); };
    cols = clamp(cols);
    rows = clamp(rows);
    // In the view state word, columns sit from bit 12 and rows from bit 16. The layout command
    // gets them as (cols << 16) | rows, so SetView(3, 12) sends (3 << 16) | 9.
    view_module::AssignViewState(kViewStateColsMask | kViewStateRowsMask, (uint32_t(cols) << 12) | (uint32_t(rows) << 16));
    ToScreen(ViewMessage::Command, VC_LAYOUT, intptr_t((cols << 16) | rows));
    return true;
}

bool CTessarinCtrl::EvenPicture(int flags)
{
    ToScreen(ViewMessage::Command, VC_ENUM_PICTURES, flags);
    return true;
}

void CTessarinCtrl::AboutBox()
{
    platform::ShowMessage(QStringLiteral("医学影像浏览控件 1.0"), QStringLiteral("关于 Tessarin"));
}

// ---------------------------------------------------------------------------
// CallAPI

int CTessarinCtrl::MakeLong(int hb, int lb)
{
    // lb goes in the high word and hb in the low word, each cut to 16 bits: MakeLong(1, 2) is
    // 0x00020001, or 131073.
    return int32_t((uint32_t(lb) & 0xFFFF) << 16 | (uint32_t(hb) & 0xFFFF));
}

void CTessarinCtrl::ToolChange(int tool, int cursor)
{
    // Choosing the tool already set changes nothing, not even the cursor.
    if (ViewStateTool(ViewState()) == tool)
        return;
    view_module::AssignViewState(kViewStateToolMask, uint32_t(tool));
    ToScreen(ViewMessage::Update, VU_PLACE_IMAGE, 0);
    tool_cursor::Load(cursor);
}

void CTessarinCtrl::DrawingChange(int tool, int kind, int cursor)
{
    // The drawing kind is changed only when the tool itself changes.
    if (ViewStateTool(ViewState()) == tool)
        return;
    CShapeTool::SetDrawingKind(kind);
    view_module::AssignViewState(kViewStateToolMask, uint32_t(tool));
    ToScreen(ViewMessage::Update, VU_PLACE_IMAGE, 0);
    tool_cursor::Load(cursor);
}

void CTessarinCtrl::ChangeDisplayMode(int mode)
{
    // m_viewType takes any value, but only modes 0 to 3 change the screen.
    m_viewType = mode;
    if (mode < 0 || mode > 3)
        return;
    // Placement flags are cleared on all images of every study, since the new screen places images
    // afresh.
    m_model.ForEachImage([](const StudyHandle&, CImageObject* image) { image->ClearFlags(kImagePlaced); });
    view_module::AssignViewState(kViewStateModeMask, uint32_t(mode) << 22);
    MakeScreen(mode);
    // Mode 0 shows the current study again from the full series index.
    if (mode == 0 && m_session.Current() && !m_session.Current()->series.empty())
        HandleViewMessage(ViewMessage::Update, VU_SELECT_SERIES, view_module::FullSeriesIndex().load());
}

// Message 1 sets a tool or sends a command chosen by wParam. Message 2 changes the display mode or
// places the image with handle lParam. Message 3 picks a drawing tool or deletes shapes. The
// result is 0 in every case.
int CTessarinCtrl::CallAPI(int message, int wParam, int lParam)
{
    if (message == 1) {
        switch (wParam) {
        case 0: ToolChange(5, 245); break;
        case 1: ToolChange(1, 246); break;
        case 2: ToolChange(2, 227); break;
        case 3: HandleViewMessage(ViewMessage::Command, VC_FIT, 0); break;
        case 4:
            if (m_screen) {
                WindowPair pair;
                // The high word is taken as a signed level and the low word as an unsigned width
                // of at least 1. lParam 0xFFFF0190 gives level -1 and width 400.
                pair.level = int16_t(uint32_t(lParam) >> 16);
                // The width is the unsigned low word: 40000 stays 40000; at least 1.
                pair.width = std::max<int32_t>(1, int32_t(uint32_t(lParam) & 0xFFFF));
                HandleViewMessage(ViewMessage::Command, VC_SET_WINDOW, reinterpret_cast<intptr_t>(&pair));
            }
            break;
        case 5:
            if (m_screen)
                HandleViewMessage(ViewMessage::Command, VC_RESET, lParam);
            break;
        case 6: ToScreen(ViewMessage::Command, VC_INVERT, lParam); break;
        case 7:
            // Going back to tool 0 also resets the cursor and the drawing kind, and only when
            // another tool was set.
            if (ViewStateTool(ViewState()) != 0) {
                view_module::AssignViewState(kViewStateToolMask, 0);
                ToScreen(ViewMessage::Update, VU_PLACE_IMAGE, 0);
                tool_cursor::Load(tool_cursor::kSelect);
                CShapeTool::SetDrawingKind(0);
            }
            break;
        case 8: HandleViewMessage(ViewMessage::Update, VU_SELECT_SERIES, lParam); break;
        case 9: ToScreen(ViewMessage::Command, VC_SELECT_PAGE, lParam); break;
        case 10: {
            const bool hide = lParam != 0;
            if (ViewStateOverlayHidden(ViewState()) != hide) {
                view_module::AssignViewState(kViewStateOverlayHidden, hide ? kViewStateOverlayHidden : 0);
                ToScreen(ViewMessage::Update, VU_REDRAW_ALL, 0);
            }
            break;
        }
        case 11: ToScreen(ViewMessage::Command, VC_ORIENT, 0x8000); break;
        case 12: ToScreen(ViewMessage::Command, VC_ORIENT, 0x4000); break;
        // lParam 1 sends 0x2000; any other value sends 0x3000.
        case 13: ToScreen(ViewMessage::Command, VC_ORIENT, lParam == 1 ? 0x2000 : 0x3000); break;
        case 14: ToScreen(ViewMessage::Command, VC_SELECT_ALL, lParam); break;
        case 15: ToolChange(4, 224); break;
        case 16: ToolChange(3, 239); break;
        default: break;
        }
        // Raised for every message 1, even for an unknown wParam; OnViewEvent turns it into no
        // host event.
        HandleViewMessage(ViewMessage::Event, VE_TOOL_SET, wParam);
    } else if (message == 2) {
        if (wParam == 0)
            ChangeDisplayMode(lParam);
        else if (wParam == 1)
            ToScreen(ViewMessage::Update, VU_PLACE_IMAGE, reinterpret_cast<intptr_t>(ImageFromHandle(lParam)));
    } else if (message == 3) {
        // Indexed by wParam - 1: wParam 3 gives tool 9, kind 4 and cursor 242.
        static constexpr struct { int tool, kind, cursor; } kDrawing[] = {
            {7, 1, 240}, {8, 2, 243}, {9, 4, 242}, {10, 5, 235}, {11, 6, 244}, {12, 7, 232}, {13, 8, 223},
        };
        if (wParam >= 1 && wParam <= 7) {
            const auto& d = kDrawing[wParam - 1];
            DrawingChange(d.tool, d.kind, d.cursor);
        } else if (wParam == 8 || wParam == 9) {
            // wParam 8 sends 0 and wParam 9 sends 1.
            ToScreen(ViewMessage::Command, VC_DELETE_SHAPES, wParam - 8);
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------

platform::ServerModule& TessarinModule()
{
    // Sockets need no start-up and there are no toolbox bitmaps here; the module
    // base path is the program folder until `currentpath` is set.
    static platform::ServerModule module(
        {"TESSARIN3", "TESSARIN3Lib", platform::Guid::FromString("{3B321CC3-4A86-11D4-8649-00E098035869}"), "1.0"},
        {platform::ControlClass::Of<CTessarinCtrl>(platform::Guid::FromString("{3B321CC6-4A86-11D4-8649-00E098035869}"),
                                                   "TESSARIN3.TessarinCtrl.1", QStringLiteral("医学影像浏览控件"))});
    return module;
}
