/*
 * Implements the capture control the host drives through dispatch properties, methods and events,
 * over the process-wide CaptureLibrary and one capture panel at a time. CreateTools adopts a panel
 * from the replaceable factory, and DestroyPanel retires it, deleting its widget now or later.
 * Notices reach the panel synchronously through SendNotice or queued through PostNotice, which
 * drops them if the panel changed meanwhile. Study and series values return to the host as
 * EvenParam events, and the live-control count lets the last control empty the shared capture.
 */
#include "capture/tools/control/CGrapnelCtrl.h"

#include "capture/shell/ICameraShell.h"
#include "capture/tools/records/CaptureLibrary.h"
#include "capture/tools/control/GrapnelPanels.h"
#include "platform/automation/DispatchTableBuilder.h"
#include "platform/loop/CallTarget.h"
#include "platform/loop/IMessageBox.h"
#include "platform/settings/ProfileFile.h"

#include <QtGui/QPainter>

namespace grapnel {

namespace {

PanelFactory& Factory()
{
    static PanelFactory factory = MakeStandardPanel;
    return factory;
}

// EvenParam's record fields in the order the method reports them.
constexpr long kReportedCodes[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                   18, 19, 20, 21, 22, 23, 24, 25, 26};

}  // namespace

// Each control counts itself in liveControls, and the destructor's decrement pairs with this. The
// shared capture is therefore emptied only when the last control goes.
CGrapnelCtrl::CGrapnelCtrl()
{
    setObjectName("Grapnel");
    CaptureLibrary::Instance().liveControls++;
    CaptureLibrary::Instance().DefaultTransferSyntax();
}

CGrapnelCtrl::~CGrapnelCtrl()
{
    DestroyPanel(true);
    CaptureLibrary& library = CaptureLibrary::Instance();
    // The capture belongs to the process: the last control leaves it empty, the
    // files staying on disk.
    if (--library.liveControls == 0)
        library.EmptyCapture(false);
}

const platform::DispatchTable& CGrapnelCtrl::Dispatch()
{
    using C = CGrapnelCtrl;
    // Dispids 1 to 4 are read-write properties and 5 to 16 are methods. -552 is the standard
    // about-box dispid.
    static const platform::DispatchTable table =
        platform::DispatchTableBuilder<C>()
            .Property(1, "CurrentPath", &C::GetCurrentPath, &C::SetCurrentPath)
            .Property(2, "TotleFrame", &C::GetTotleFrame, &C::SetTotleFrame)
            .Property(3, "ImagePath", &C::GetImagePath, &C::SetImagePath)
            .Property(4, "enableflags", &C::GetEnableflags, &C::SetEnableflags)
            .Method(5, "PassCommand", &C::PassCommand)
            .Method(6, "AllocFrame", &C::AllocFrame)
            .Method(7, "SetDIB", &C::SetDIB)
            .Method(8, "CreateTools", &C::CreateTools)
            .Method(9, "EvenParam", &C::EvenParam)
            .Method(10, "GetSeries", &C::GetSeries)
            .Method(11, "SaveSeries", &C::SaveSeries)
            .Method(12, "AddSeries", &C::AddSeries)
            .Method(13, "ChangeMode", &C::ChangeMode)
            .Method(14, "SaveStudy", &C::SaveStudy)
            .Method(15, "Clear", &C::Clear)
            .Method(16, "CloseTools", &C::CloseTools)
            .Method(-552, "AboutBox", &C::AboutBox)
            .Build();
    return table;
}

const platform::EventSet& CGrapnelCtrl::EventDecls()
{
    using platform::VarType;
    static const platform::EventSet events{
        {kClose, "Close", {}},
        {kCallAPI, "CallAPI", {VarType::I4, VarType::I4, VarType::I4}},
        {kEvenParam, "EvenParam", {VarType::I4, VarType::BStr}},
        {kLoadFile, "LoadFile", {VarType::BStr}},
        {kSaveFile, "SaveFile", {VarType::BStr}},
        {kSaveOK, "SaveOK", {}}};
    return events;
}

PanelFactory CGrapnelCtrl::SetPanelFactory(PanelFactory factory)
{
    PanelFactory previous = std::move(Factory());
    // An empty factory restores MakeStandardPanel, so Factory() is never left empty. The old
    // factory is returned so a caller can put it back.
    Factory() = factory ? std::move(factory) : PanelFactory(MakeStandardPanel);
    return previous;
}

void CGrapnelCtrl::SendNotice(CaptureNotify code, std::intptr_t arg)
{
    if (ICapturePanel* panel = Panel())
        panel->Notify(code, arg);
}

void CGrapnelCtrl::PostNotice(CaptureNotify code, std::intptr_t arg)
{
    if (Panel() == nullptr)
        return;
    // The guard lets the queued call detect a control destroyed before it runs, and target records
    // which panel the notice was meant for.
    QPointer<CGrapnelCtrl> self(this);
    ICapturePanel* target = m_panel;
    // Delivered only to the panel it was posted for: a notice still queued when
    // that panel is replaced goes nowhere.
    platform::PostCall(m_panelWidget.data(), [self, target, code, arg] {
        if (self && self->Panel() == target)
            self->SendNotice(code, arg);
    });
}

void CGrapnelCtrl::SetEnableflags(long flags)
{
    m_enableflags = flags;
    // Posted rather than sent, so the panel learns of the change once control returns to the event
    // loop.
    PostNotice(CaptureNotify::Busy, 0);
}

bool CGrapnelCtrl::PassCommand(long command, const QString& lptext)
{
    // The new-study command starts a study. Any other command that maps to a study field stores
    // lptext there, and unmapped commands are ignored; the result is true either way.
    if (command == kCommandNewStudy) {
        NewStudy();
        return true;
    }
    if (std::optional<StudyField> field = FieldForCommand(command))
        CaptureLibrary::Instance().study.Set(*field, lptext);
    return true;
}

void CGrapnelCtrl::NewStudy()
{
    CaptureLibrary& library = CaptureLibrary::Instance();
    if (!library.NewStudy())
        return;
    // The new current series is shown at once, then StudyStarted is queued so it reaches the panel
    // after this call returns.
    SendNotice(CaptureNotify::ShowSeries, reinterpret_cast<std::intptr_t>(library.CurrentSeries()->firstFrame));
    PostNotice(CaptureNotify::StudyStarted, 0);
}

long CGrapnelCtrl::AllocFrame(long totle)
{
    ICapturePanel* panel = Panel();
    ICameraShell* camera = panel != nullptr ? panel->Camera() : nullptr;
    if (camera == nullptr)
        return 0;
    camera->AllocFrame(totle);
    // TotleFrame becomes the number of frames the camera reports holding, which may differ from
    // totle. Without a panel or camera the result is 0.
    m_totleFrame = camera->GetInfo(ICameraShell::kInfoFramesHeld);
    return m_totleFrame;
}

bool CGrapnelCtrl::SetDIB(long hDib, long totle, long pos)
{
    ICapturePanel* panel = Panel();
    if (panel == nullptr)
        return false;
    // Progress packs totle in the high 16 bits and pos in the low 16: totle 10, pos 3 gives 10 <<
    // 16 | 3 = 655363. The notice is sent even when there is no camera.
    panel->Notify(CaptureNotify::Progress, std::intptr_t((std::uint32_t(totle) << 16) | (std::uint32_t(pos) & 0xFFFF)));
    ICameraShell* camera = panel->Camera();
    return camera != nullptr && camera->SetDIB(hDib, totle, pos);
}

bool CGrapnelCtrl::CreateTools(const QString& device, long /*totle*/)
{
    // The old panel goes first, with its deletion deferred. An empty device keeps the previously
    // remembered deviceName.
    DestroyPanel();
    if (!device.isEmpty())
        CaptureLibrary::Instance().deviceName = device;
    ICapturePanel* panel = Factory() ? Factory()(*this, device) : nullptr;
    if (panel == nullptr || panel->Widget() == nullptr)
        return false;
    m_panel = panel;
    m_panelWidget = panel->Widget();
    m_panelWidget->move(0, 0);
    update();
    return true;
}

bool CGrapnelCtrl::EvenParam()
{
    if (Panel() == nullptr)
        return true;
    CaptureLibrary& library = CaptureLibrary::Instance();
    for (long code : kReportedCodes) {
        // Code 26 reports the study date directly. Every other listed code, and 900 to 903 below,
        // relies on FieldForParamCode giving a field; code 7 is not listed.
        if (code == 26)
            FireEvenParam(code, library.study.Get(StudyField::StudyDate));
        else
            FireEvenParam(code, library.study.Get(*FieldForParamCode(code)));
    }
    // After the record fields come the performer from the configuration, codes 900 to 903, and one
    // event per series UID in series order.
    FireEvenParam(ParamCode::kPerformer, library.config.performer);
    for (long code = 900; code <= 903; ++code)
        FireEvenParam(code, library.study.Get(*FieldForParamCode(code)));
    for (std::size_t i = 0; i < library.series.size(); ++i)
        FireEvenParam(ParamCode::kSeriesUidInList, library.series[i]->seriesUid);
    return true;
}

bool CGrapnelCtrl::GetSeries(long seriesno)
{
    CaptureLibrary& library = CaptureLibrary::Instance();
    // An index out of range or a null slot is ignored, and the call still returns true.
    if (seriesno < 0 || seriesno >= long(library.series.size()) || !library.series[std::size_t(seriesno)])
        return true;
    library.currentSeries = int(seriesno);
    const CaptureSeriesRecord& series = *library.series[std::size_t(seriesno)];
    FireEvenParam(ParamCode::kSeriesUid, series.seriesUid);
    FireEvenParam(ParamCode::kSeriesDate, series.seriesDate);
    FireEvenParam(ParamCode::kSeriesDescription, series.description);
    FireEvenParam(ParamCode::kSeriesTransferSyntax, series.transferSyntax);
    FireEvenParam(ParamCode::kSeriesNumber, series.seriesNumber);
    FireEvenParam(ParamCode::kInstanceCounter, series.instanceCounter);
    // The series may have gone while the host handled the events.
    if (CaptureSeriesRecord* current = library.CurrentSeries())
        SendNotice(CaptureNotify::ShowSeries, reinterpret_cast<std::intptr_t>(current->firstFrame));
    return true;
}

bool CGrapnelCtrl::SaveSeries(const QString& transferSyntax, const QString& description)
{
    CaptureLibrary& library = CaptureLibrary::Instance();
    // The transfer syntax goes to the profile whenever it is non-empty and differs from the
    // default, even if no series is current and the call then fails.
    if (!transferSyntax.isEmpty() && transferSyntax != library.DefaultTransferSyntax())
        platform::WritePrivateProfileString(CaptureLibrary::kProfileSection, CaptureLibrary::kProfileKey,
                                            transferSyntax.toStdString().c_str(), CaptureLibrary::ProfilePath());
    CaptureSeriesRecord* series = library.CurrentSeries();
    if (series == nullptr)
        return false;
    // CutToWidth limits the values to widths 65 and 4096; an empty transfer syntax is stored as
    // empty.
    series->transferSyntax = CaptureStudyRecord::CutToWidth(transferSyntax, 65);
    series->description = CaptureStudyRecord::CutToWidth(description, 4096);
    return true;
}

bool CGrapnelCtrl::AddSeries()
{
    CaptureLibrary& library = CaptureLibrary::Instance();
    // A new series is shown only if NewSeries made one, but every series UID is re-announced
    // either way.
    if (CaptureSeriesRecord* series = library.NewSeries())
        SendNotice(CaptureNotify::ShowSeries, reinterpret_cast<std::intptr_t>(series->firstFrame));
    for (std::size_t i = 0; i < library.series.size(); ++i)
        FireEvenParam(ParamCode::kSeriesUidInList, library.series[i]->seriesUid);
    return true;
}

bool CGrapnelCtrl::ChangeMode(long flags)
{
    // Sent, not posted: the fields the host passes right after this call must not
    // be wiped by a late notice.
    SendNotice(CaptureNotify::ChangeMode, std::intptr_t(flags));
    return true;
}

bool CGrapnelCtrl::SaveStudy()
{
    // Stamping is queued, so it runs after SaveStudy has returned to the host.
    PostNotice(CaptureNotify::Stamp, 0);
    return true;
}

void CGrapnelCtrl::EmptyCapture()
{
    SendNotice(CaptureNotify::ShowSeries, 0);
    // The display is cleared before the records go. false, as in the destructor, leaves the files
    // on disk, whereas Clear passes true.
    CaptureLibrary::Instance().EmptyCapture(false);
}

bool CGrapnelCtrl::Clear()
{
    SendNotice(CaptureNotify::ShowSeries, 0);
    CaptureLibrary::Instance().EmptyCapture(true);
    SendNotice(CaptureNotify::ChangeMode, 0);
    return true;
}

bool CGrapnelCtrl::CloseTools()
{
    // The panel is destroyed first, so the notices Clear sends find no panel and go nowhere; only
    // the capture is emptied.
    DestroyPanel();
    Clear();
    return true;
}

void CGrapnelCtrl::AboutBox()
{
    platform::ShowMessage(QStringLiteral("RUZevad Control, Version 1.0"), QStringLiteral("About Grapnel"));
}

void CGrapnelCtrl::DestroyPanel(bool now)
{
    if (m_panelWidget) {
        QWidget* widget = m_panelWidget.data();
        ICapturePanel* panel = m_panel;
        // Both fields are cleared before Retire, so anything run while the panel retires sees no
        // current panel. Queued notices then no longer match it either.
        m_panelWidget = nullptr;
        m_panel = nullptr;
        panel->Retire();
        widget->hide();
        if (panel->DeleteAfterModals()) {
            // Closed from inside one of the panel's dialogs (the workstation
            // changing tabs): the panel goes once that dialog has returned.
            widget->setParent(nullptr);
        } else if (now) {
            delete widget;
        } else {
            // The host may close the panel from inside one of the panel's own
            // handlers (its close button raises Close, the host answers with
            // CloseTools): the widget goes once that handler has returned.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
    }
    m_panel = nullptr;
    update();
}

void CGrapnelCtrl::paintEvent(QPaintEvent*)
{
    // The black placeholder with the word Capture is drawn only while no panel is shown.
    if (Panel() != nullptr)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("Capture"));
}

}  // namespace grapnel
