/*
 * Forwards each IReportFormatControl call unchanged to the Folium control, and turns the control's
 * automation events into calls on an IFormatEvents sink. One handler is advised in the constructor
 * and stays for the adapter's whole life. It reads m_sink at each event, so SetEvents may change
 * or clear the sink at any time without touching the advise. The destructor unadvises only while
 * the control's widget still exists, tracked by a QPointer taken at construction.
 */
#include "workstation/designer/FoliumFormatAdapter.h"

#include "workstation/designer/IFormatEvents.h"

#include "common/report_controls/IFoliumFormatCtrl.h"

#include <QtWidgets/QWidget>

FoliumFormatAdapter::FoliumFormatAdapter(IFoliumFormatCtrl& control)
    : m_control(control), m_alive(control.Automation().Widget())
{
    using C = IFoliumFormatCtrl;
    // The event source checked each event's arguments against its declaration.
    m_cookie = m_control.Automation().Advise([this](platform::DispId id, std::span<const platform::Variant> a) {
        // Events that arrive with no sink set are dropped, as happens before the designer is
        // attached or after DesignerAssembly clears it.
        if (!m_sink)
            return;
        // A missing or mistyped argument reads as an empty string or 0 instead of failing. For
        // example, a kPageChanged event with the single argument 5 gives PageChanged(5, 0).
        auto text = [&a](std::size_t i) { return i < a.size() ? a[i].ToBStr().value_or(QString()) : QString(); };
        auto number = [&a](std::size_t i) { return i < a.size() ? a[i].ToI4().value_or(0) : 0; };
        switch (id) {
        case C::kFontEntry: m_sink->FontEntry(text(0), number(1)); break;
        case C::kObjectSelected: m_sink->ObjectSelected(number(0)); break;
        case C::kPrintImageRequest: m_sink->PrintImageRequest(number(0)); break;
        case C::kVariableRequest: m_sink->VariableRequest(text(0)); break;
        case C::kFormatListed: m_sink->FormatListed(text(0)); break;
        // kPropertyRow takes its name and value from arguments 1 and 2; argument 0 is not passed
        // on.
        case C::kPropertyRow: m_sink->PropertyRow(text(1), text(2)); break;
        case C::kPropertyEdit: m_sink->PropertyEdit(number(0), text(1)); break;
        case C::kPropertySelect: m_sink->PropertySelect(); break;
        case C::kContextMenu: m_sink->ContextMenu(number(0)); break;
        case C::kPartListed: m_sink->PartListed(text(0)); break;
        case C::kPageChanged: m_sink->PageChanged(number(0), number(1)); break;
        // Event ids not listed here are ignored.
        default: break;
        }
    });
}

FoliumFormatAdapter::~FoliumFormatAdapter()
{
    // Unadvise needs a nonzero cookie and a live widget; once the widget is gone, m_control is not
    // touched here at all.
    if (m_cookie != 0 && m_alive)
        m_control.Automation().Unadvise(m_cookie);
}

// Each method from here on is a one-line forward, and a bool result is the control's own, passed
// back as is.
bool FoliumFormatAdapter::OpenFormat(const QString& path) { return m_control.OpenFormat(path); }
bool FoliumFormatAdapter::SaveFormat(const QString& path) { return m_control.SaveFormat(path); }
void FoliumFormatAdapter::NewFormat() { m_control.NewFormat(); }
void FoliumFormatAdapter::UpdateVariables() { m_control.UpdateVariables(); }
void FoliumFormatAdapter::Redraw(std::int32_t flags) { m_control.Redraw(flags); }
std::int32_t FoliumFormatAdapter::GetCurrentObject() { return m_control.GetCurrentObject(); }
std::int32_t FoliumFormatAdapter::GetObjectKind(std::int32_t id) { return m_control.GetObjectKind(id); }
void FoliumFormatAdapter::SetEditMode(std::int32_t what, std::int32_t mode) { m_control.SetEditMode(what, mode); }
void FoliumFormatAdapter::SetVariable(const QString& name, const QString& value) { m_control.SetVariable(name, value); }
void FoliumFormatAdapter::ListFormats(const QString& folder) { m_control.ListFormats(folder); }
void FoliumFormatAdapter::ListParts(const QString& folder) { m_control.ListParts(folder); }
bool FoliumFormatAdapter::PrintReport(std::int32_t flags) { return m_control.PrintReport(flags); }
bool FoliumFormatAdapter::HasPrintTarget() { return m_control.HasPrintTarget(); }
bool FoliumFormatAdapter::PrintReportToFile(const QString& pdfPath) { return m_control.PrintReportToFile(pdfPath); }
void FoliumFormatAdapter::StudyChanged() { m_control.StudyChanged(); }
void FoliumFormatAdapter::InsertObject(std::int32_t regionId, std::int32_t kind)
{
    m_control.InsertObject(regionId, kind);
}
void FoliumFormatAdapter::DeleteObject() { m_control.DeleteObject(); }
void FoliumFormatAdapter::ChangeLevel(std::int32_t into) { m_control.ChangeLevel(into); }
void FoliumFormatAdapter::SplitRegion(std::int32_t count, std::int32_t direction)
{
    m_control.SplitRegion(count, direction);
}
void FoliumFormatAdapter::AddPage() { m_control.AddPage(); }
void FoliumFormatAdapter::DeletePage(std::int32_t page) { m_control.DeletePage(page); }
void FoliumFormatAdapter::SetCurrentPage(std::int32_t page) { m_control.SetCurrentPage(page); }
void FoliumFormatAdapter::ListProperties(std::int32_t id) { m_control.ListProperties(id); }
void FoliumFormatAdapter::ChooseProperty(const QString& name, const QString& value)
{
    m_control.ChooseProperty(name, value);
}
void FoliumFormatAdapter::SetProperty(std::int32_t id, const QString& name, const QString& value)
{
    m_control.SetProperty(id, name, value);
}
// dib, imageUid and number reach the control exactly as given, with no check here.
bool FoliumFormatAdapter::InsertImage(std::int32_t dib, const QString& imageUid, std::int32_t number)
{
    return m_control.InsertImage(dib, imageUid, number);
}
void FoliumFormatAdapter::ListFonts() { m_control.ListFonts(); }
bool FoliumFormatAdapter::RemoveFont(std::int32_t index) { return m_control.RemoveFont(index); }
void FoliumFormatAdapter::AddFont(const QString& name, std::int32_t size) { m_control.AddFont(name, size); }
bool FoliumFormatAdapter::SavePart(const QString& path) { return m_control.SavePart(path); }
bool FoliumFormatAdapter::InsertPart(const QString& path) { return m_control.InsertPart(path); }
bool FoliumFormatAdapter::DeletePart(const QString& path) { return m_control.DeletePart(path); }
