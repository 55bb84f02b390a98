/*
 * Forwards each IReportContentControl call to the Folium content control while its widget lives,
 * and turns the control's automation events into IContentEvents calls. The constructor subscribes
 * one callback that routes three dispatch ids to the sink, and the destructor unsubscribes. Once
 * the widget has been deleted, string calls return an empty QString, SaveContent returns false,
 * and the rest do nothing.
 */
#include "workstation/library/FoliumContentAdapter.h"

#include "workstation/library/IContentEvents.h"

#include "common/report_controls/IFoliumContentCtrl.h"

FoliumContentAdapter::FoliumContentAdapter(IFoliumContentCtrl& control)
    : m_control(&control), m_alive(control.Automation().Widget())
{
    // The callback captures this, so the destructor must unsubscribe before the adapter goes.
    m_cookie = m_control->Automation().Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
        // An event with no sink or no arguments is dropped. Only the first argument is read.
        if (!m_sink || args.empty())
            return;
        switch (id) {
        // An argument that does not convert gives an empty name here, or 0 lines for kLineCount.
        case IFoliumContentCtrl::kFileEntry: m_sink->FileEntry(args[0].ToBStr().value_or(QString())); break;
        case IFoliumContentCtrl::kFolderEntry: m_sink->FolderEntry(args[0].ToBStr().value_or(QString())); break;
        case IFoliumContentCtrl::kLineCount: m_sink->LineCount(args[0].ToI4().value_or(0)); break;
        default: break;
        }
    });
}

FoliumContentAdapter::~FoliumContentAdapter()
{
    // Unadvise is skipped when nothing was subscribed (cookie 0) or when the control's widget is
    // already gone.
    if (m_cookie != 0 && Control())
        m_control->Automation().Unadvise(m_cookie);
}

QString FoliumContentAdapter::TemplateCode() { return Control() ? m_control->TemplateCode() : QString(); }

void FoliumContentAdapter::SetTemplateCode(const QString& code)
{
    if (Control())
        m_control->SetTemplateCode(code);
}

void FoliumContentAdapter::ListFolder(const QString& folder)
{
    if (Control())
        m_control->ListFolder(folder);
}

void FoliumContentAdapter::OpenContent(const QString& path)
{
    if (Control())
        m_control->OpenContent(path);
}

void FoliumContentAdapter::ScrollTo(std::int32_t line)
{
    if (Control())
        m_control->ScrollTo(line);
}

bool FoliumContentAdapter::SaveContent(const QString& path) { return Control() && m_control->SaveContent(path); }

QString FoliumContentAdapter::GetContentText() { return Control() ? m_control->GetContentText() : QString(); }
