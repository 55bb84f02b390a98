/*
 * Implements the report format designer widget as an automation object: a DISPID table dispatches
 * host calls into an in-memory folium::ReportDocument, m_doc, and EventDecls lists the events
 * raised back to the host. The state the methods share is the document, the page index m_page
 * (0-based, shown to the host as 1-based), the selected object id m_selected (0 for none) and the
 * m_design flag. Edits change m_doc and call update(). Selection and page changes go through
 * Select and RaisePageChanged, which also fire events. The same ReportRenderer draws a page on
 * screen and, through PrintTo, on a printer or into a PDF that is renamed into place once
 * complete.
 */
#include "outside/report_controls/folium/CReportFormatCtrl.h"

#include "outside/report_controls/common/TaggedFile.h"
#include "outside/report_controls/folium/FormatFile.h"
#include "outside/report_controls/folium/PrintBlock.h"
#include "outside/report_controls/folium/ReportRenderer.h"
#include "platform/automation/DispatchTableBuilder.h"
#include "platform/core/Log.h"
#include "platform/handles/GlobalMemory.h"
#include "platform/handles/PackedDib.h"
#include "platform/paths/AbandonedFiles.h"
#include "platform/paths/WriterFile.h"
#include "platform/settings/SettingsStore.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>

#include <algorithm>
#include <fstream>
#include <set>

namespace fs = std::filesystem;
using folium::ObjectKind;
using folium::ReportObject;

namespace {

// Logs a failed status with a short label and the host's path, and returns whether it succeeded,
// so each caller can return the result directly.
bool Logged(const platform::Status& status, const char* what, const QString& path)
{
    if (!status.ok())
        LOG_WARNING(what << " " << path.toStdString() << ": " << status.text());
    return status.ok();
}

}  // namespace

CReportFormatCtrl::CReportFormatCtrl()
{
    setMinimumSize(200, 260);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

const platform::DispatchTable& CReportFormatCtrl::Dispatch()
{
    using C = CReportFormatCtrl;
    // The lambdas adapt methods whose automation arguments are passed by pointer. SetCurrentPage
    // writes the clamped page back into the caller's variable, and InsertImage copies the uid and
    // number out of theirs.
    static const platform::DispatchTable table =
        platform::DispatchTableBuilder<C>()
            .Method(1, "OpenFormat", &C::OpenFormat)
            .Method(2, "SaveFormat", &C::SaveFormat)
            .Method(3, "NewFormat", &C::NewFormat)
            .Method(4, "UpdateVariables", &C::UpdateVariables)
            .Method(5, "Redraw", &C::Redraw)
            .Method(6, "GetCurrentObject", &C::GetCurrentObject)
            .Method(7, "GetObjectKind", [](C& c, std::int32_t* id) { return c.GetObjectKind(*id); })
            .Method(8, "InsertObject",
                    [](C& c, std::int32_t* region, std::int32_t kind) { return c.InsertObject(*region, kind); })
            .Method(9, "DeleteObject", &C::DeleteObject)
            .Method(10, "ChangeLevel", &C::ChangeLevel)
            .Method(11, "SplitRegion", &C::SplitRegion)
            .Method(12, "AddPage", &C::AddPage)
            .Method(13, "DeletePage", &C::DeletePage)
            .Method(14, "SetCurrentPage", [](C& c, std::int32_t* page) { *page = c.SetCurrentPage(*page); })
            .Method(15, "ListProperties", [](C& c, std::int32_t* id) { c.ListProperties(*id); })
            .Method(16, "ChooseProperty", &C::ChooseProperty)
            .Method(17, "SetProperty", &C::SetProperty)
            .Method(18, "SetEditMode", &C::SetEditMode)
            .Method(19, "SetVariable", &C::SetVariable)
            .Method(20, "InsertImage",
                    [](C& c, std::int32_t dib, QString* uid, std::int32_t* number) {
                        return c.InsertImage(dib, *uid, *number);
                    })
            .Method(21, "PrintReport", &C::PrintReport)
            .Method(22, "ListFonts", &C::ListFonts)
            .Method(23, "RemoveFont", &C::RemoveFont)
            .Method(24, "AddFont", &C::AddFont)
            .Method(25, "ListFormats", &C::ListFormats)
            .Method(26, "ListParts", &C::ListParts)
            .Method(27, "SavePart", &C::SavePart)
            .Method(28, "InsertPart", &C::InsertPart)
            .Method(29, "DeletePart", &C::DeletePart)
            .Method(30, "StudyChanged", &C::StudyChanged)
            .Build();
    return table;
}

const platform::EventSet& CReportFormatCtrl::EventDecls()
{
    using platform::VarType;
    static const platform::EventSet events{
        {kFontEntry, "FontEntry", {VarType::BStr, VarType::I4}},
        {kObjectSelected, "ObjectSelected", {VarType::I4}},
        {kPrintImageRequest, "PrintImageRequest", {VarType::I4}},
        {kVariableRequest, "VariableRequest", {VarType::BStr, VarType::I4, VarType::I4}},
        {kFormatListed, "FormatListed", {VarType::BStr}},
        {kPropertyRow, "PropertyRow", {VarType::BStr, VarType::BStr, VarType::BStr}},
        {kPropertyEdit, "PropertyEdit", {VarType::I4, VarType::BStr}},
        {kPropertySelect, "PropertySelect", {VarType::I4, VarType::I4, VarType::I4}},
        {kContextMenu, "ContextMenu", {VarType::I4}},
        {kPartListed, "PartListed", {VarType::BStr}},
        {kPageChanged, "PageChanged", {VarType::I4, VarType::I4}}};
    return events;
}

void CReportFormatCtrl::Select(int id)
{
    // An unknown id selects nothing (0) rather than leaving a stale id.
    m_selected = m_doc.Find(id) ? id : 0;
    update();
    // Fired even when the selection did not change, so the host can always refresh its view.
    FireEvent(kObjectSelected, static_cast<std::int32_t>(m_selected));
}

void CReportFormatCtrl::RaisePageChanged()
{
    update();
    // Reports the page count and the current page, 1-based: with 3 pages and m_page 0 it fires (3,
    // 1).
    FireEvent(kPageChanged, static_cast<std::int32_t>(m_doc.pages.size()),
              static_cast<std::int32_t>(m_page + 1));
}

bool CReportFormatCtrl::OpenFormat(const QString& path)
{
    // Reads into a local document, so a refused file leaves m_doc, the page and the selection
    // untouched.
    folium::ReportDocument read;
    if (!Logged(folium::ReadFormat(report_files::HostPath(path), read), "format refused:", path))
        return false;
    m_doc = std::move(read);
    m_page = 0;
    m_selected = 0;
    RaisePageChanged();
    return true;
}

bool CReportFormatCtrl::SaveFormat(const QString& path)
{
    return Logged(folium::WriteFormat(report_files::HostPath(path), m_doc), "format not saved:", path);
}

void CReportFormatCtrl::NewFormat()
{
    m_doc = folium::ReportDocument();
    m_page = 0;
    m_selected = 0;
    RaisePageChanged();
}

void CReportFormatCtrl::UpdateVariables()
{
    // Names and places first: a handler's SetVariable must not meet a walk in progress.
    std::vector<std::tuple<QString, int, int>> requests;
    // `asked` ensures each variable name is requested only once, at its first occurrence in page
    // order, even if several objects share the name.
    std::set<QString> asked;
    // The cast to const selects the read-only Walk, since nothing is changed during the
    // collection.
    for (std::size_t page = 0; page < m_doc.pages.size(); ++page)
        static_cast<const ReportObject&>(*m_doc.pages[page]).Walk([&](const ReportObject& o) {
            if (o.kind == ObjectKind::Variable && !o.name.isEmpty() && asked.insert(o.name).second)
                requests.emplace_back(o.name, static_cast<int>(page) + 1, o.id);
        });
    for (const auto& [name, page, id] : requests)
        FireEvent(kVariableRequest, name, static_cast<std::int32_t>(page), static_cast<std::int32_t>(id));
    update();
}

void CReportFormatCtrl::Redraw(std::int32_t) { update(); }

std::int32_t CReportFormatCtrl::GetCurrentObject() { return m_selected; }

std::int32_t CReportFormatCtrl::GetObjectKind(std::int32_t id)
{
    const ReportObject* o = m_doc.Find(id);
    return o ? static_cast<std::int32_t>(o->kind) : 0;
}

bool CReportFormatCtrl::InsertObject(std::int32_t regionId, std::int32_t kind)
{
    ReportObject* region = m_doc.Find(regionId);
    // Only a region accepts inserts, and only kinds 2 through 4 are accepted; the new object is
    // selected.
    if (!region || region->kind != ObjectKind::Region || kind < 2 || kind > 4)
        return false;
    ReportObject* added = m_doc.Insert(*region, static_cast<ObjectKind>(kind));
    if (!added)
        return false;
    Select(added->id);
    return true;
}

void CReportFormatCtrl::DeleteObject()
{
    ReportObject* o = m_doc.Find(m_selected);
    // Objects without a parent, the page roots, are never deleted here.
    if (!o || !o->parent)
        return;
    // Read before Delete, which removes the object that o points to.
    const int parent = o->parent->id;
    m_doc.Delete(m_selected);
    Select(parent);
}

void CReportFormatCtrl::ChangeLevel(std::int32_t level)
{
    ReportObject* o = m_doc.Find(m_selected);
    // With nothing selected, level 1 selects the root of the current page and any other level does
    // nothing.
    if (!o) {
        if (level == 1 && m_page < static_cast<int>(m_doc.pages.size()))
            Select(m_doc.pages[m_page]->id);
        return;
    }
    // Level 1 descends to the first child of a region, and level 0 ascends to the parent; other
    // cases leave the selection as it is.
    if (level == 1 && o->kind == ObjectKind::Region && !o->children.empty())
        Select(o->children.front()->id);
    else if (level == 0 && o->parent)
        Select(o->parent->id);
}

void CReportFormatCtrl::SplitRegion(std::int32_t count, std::int32_t direction)
{
    ReportObject* o = m_doc.Find(m_selected);
    // Repaints only when Split reports a change.
    if (o && m_doc.Split(*o, count, direction))
        update();
}

void CReportFormatCtrl::AddPage()
{
    // A negative index from AddPage keeps the current page, but the event fires anyway.
    const int index = m_doc.AddPage();
    if (index >= 0)
        m_page = index;
    RaisePageChanged();
}

void CReportFormatCtrl::DeletePage(std::int32_t page)
{
    // The host counts pages from 1.
    const int index = page - 1;
    // Refuses an index out of range and never deletes the last remaining page.
    if (index < 0 || index >= static_cast<int>(m_doc.pages.size()) || m_doc.pages.size() == 1)
        return;
    // A selection on the deleted page would refer to a removed object, so it is cleared first.
    if (m_doc.PageOf(m_selected) == index)
        m_selected = 0;
    m_doc.DeletePage(index);
    // Keeps m_page valid: with 3 pages, on index 2, deleting page 3 leaves 2 pages and m_page
    // becomes 1.
    m_page = std::min(m_page, static_cast<int>(m_doc.pages.size()) - 1);
    RaisePageChanged();
}

std::int32_t CReportFormatCtrl::SetCurrentPage(std::int32_t page)
{
    // Clamps a 1-based page to the existing range: with 4 pages, 9 gives m_page 3, and 4 is
    // returned to the host.
    m_page = std::clamp(page, 1, static_cast<int>(m_doc.pages.size())) - 1;
    RaisePageChanged();
    return m_page + 1;
}

void CReportFormatCtrl::ListProperties(std::int32_t id)
{
    const ReportObject* o = m_doc.Find(id);
    if (!o)
        return;
    // One PropertyRow event per row, in the order Properties returns them.
    for (const folium::PropertyInfo& row : m_doc.Properties(*o))
        FireEvent(kPropertyRow, row.type, row.name, row.value);
}

// The second argument is unused.
void CReportFormatCtrl::ChooseProperty(const QString& name, const QString&)
{
    const ReportObject* o = m_doc.Find(m_selected);
    if (!o)
        return;
    // Acts on the first writable row with the given name. A STRING row asks the host for a
    // selection; any other type asks for an editor of that type.
    for (const folium::PropertyInfo& row : m_doc.Properties(*o)) {
        if (row.name != name || row.readOnly)
            continue;
        if (row.type == "STRING")
            FireEvent(kPropertySelect, 0, 0, 0);
        else
            FireEvent(kPropertyEdit, 1, row.type);
        return;
    }
}

bool CReportFormatCtrl::SetProperty(std::int32_t id, const QString& name, const QString& value)
{
    ReportObject* o = m_doc.Find(id);
    if (!o || !m_doc.SetProperty(*o, name, value))
        return false;
    update();
    return true;
}

void CReportFormatCtrl::SetEditMode(std::int32_t what, std::int32_t mode)
{
    // Only subject 1 is handled; mode 0 turns design mode on and any other mode turns it off.
    if (what != 1)
        return;
    m_design = mode == 0;
    update();
}

void CReportFormatCtrl::SetVariable(const QString& name, const QString& value)
{
    // Every variable object with that name on every page gets the value, not only the object that
    // was requested.
    for (auto& page : m_doc.pages)
        page->Walk([&](ReportObject& o) {
            if (o.kind == ObjectKind::Variable && o.name == name)
                o.value = value;
        });
    update();
}

bool CReportFormatCtrl::InsertImage(std::int32_t dib, const QString& uid, std::int32_t number)
{
    // A copy of the caller's block: the caller keeps and frees its own.
    platform::LockedMemory memory = platform::GlobalMemory::Lock(static_cast<platform::Handle>(dib));
    // The size limit is the tagged-file blob limit, and the packed DIB is validated before its
    // bytes are used.
    if (!memory || memory.Size() > report_files::kMaxBlobBytes ||
        !platform::PackedDib::Validate(memory.Data(), memory.Size()).ok()) {
        LOG_WARNING("InsertImage: handle " << dib << " is no valid packed DIB");
        return false;
    }
    std::string bytes(reinterpret_cast<const char*>(memory.Data()), memory.Size());
    // Unlocked as soon as the bytes are copied, before the document is changed.
    memory.Unlock();

    // Picks the target in this order: the selected picture; otherwise the first picture on the
    // current page that has no preview; otherwise a new picture in the selected region.
    ReportObject* target = m_doc.Find(m_selected);
    if (!target || target->kind != ObjectKind::Picture) {
        target = nullptr;
        m_doc.pages[m_page]->Walk([&](ReportObject& o) {
            if (!target && o.kind == ObjectKind::Picture && o.preview.empty())
                target = &o;
        });
    }
    if (!target) {
        ReportObject* region = m_doc.Find(m_selected);
        if (!region || region->kind != ObjectKind::Region)
            return false;
        target = m_doc.Insert(*region, ObjectKind::Picture);
        if (!target)
            return false;
    }
    target->preview = std::move(bytes);
    // The uid is cut to its first 64 characters.
    target->imageUid = uid.left(64);
    target->imageNumber = number;
    update();
    return true;
}

bool CReportFormatCtrl::PrintTo(QPagedPaintDevice& device, QPainter& painter)
{
    // Pages are drawn in device units, filling the whole printable page.
    const QRectF page(0, 0, device.width(), device.height());
    folium::RenderOptions options;
    // For each picture, a PrintBlock is set up over the box and the host is asked, through
    // PrintImageRequest, to draw the image. Drawn() tells the renderer whether that happened.
    options.drawPicture = [this](QPainter& p, const ReportObject& o, const QRectF& box) {
        folium::PrintBlock block(p, box, o.imageNumber);
        // Saving and restoring around the event keeps painter state changes made during the host's
        // handler from affecting the rest of the page.
        p.save();
        FireEvent(kPrintImageRequest, static_cast<std::int32_t>(o.imageNumber));
        p.restore();
        return block.Drawn();
    };
    for (std::size_t i = 0; i < m_doc.pages.size(); ++i) {
        // Every page after the first starts a new device page, and a failure there abandons the
        // print.
        if (i > 0 && !device.newPage())
            return false;
        folium::ReportRenderer::DrawPage(painter, m_doc, static_cast<int>(i), page, options);
    }
    return true;
}

bool CReportFormatCtrl::HasPrintTarget() const
{
    // Same choice as PrintReport: a configured PDF file, otherwise the default printer.
    const std::optional<std::string> pdf =
        platform::SettingsStore::Default().ReadString(kSettingsKey, kPrintToFileValue);
    return (pdf && !pdf->empty()) || !QPrinterInfo::defaultPrinter().isNull();
}

bool CReportFormatCtrl::PrintReport(std::int32_t)
{
    const std::optional<std::string> pdf =
        platform::SettingsStore::Default().ReadString(kSettingsKey, kPrintToFileValue);
    // A PDF file set in the settings takes precedence over the default printer.
    if (pdf && !pdf->empty())
        return Print(fs::path(*pdf), QString());
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        LOG_WARNING("PrintReport: no default printer and no PDF file set");
        return false;
    }
    return Print(fs::path(), info.printerName());
}

bool CReportFormatCtrl::PrintReportToFile(const QString& pdfPath)
{
    // An empty path prints nothing.
    if (pdfPath.isEmpty())
        return false;
    return Print(fs::path(pdfPath.toStdString()), QString());
}

bool CReportFormatCtrl::Print(const fs::path& target, const QString& printerName)
{
    QPrinter printer(QPrinter::HighResolution);
    // A PDF is printed into a writer's file beside the target (named while the
    // printer writes it by name) and renamed over the target once whole.
    platform::WriterFile partial;
    if (!target.empty()) {
        // A bare file name is written in the current folder.
        const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
        // Built once per process, and shared by every call.
        static const std::regex kHiddenName = platform::HiddenNamePattern("print");
        // Hidden print files left behind in this folder are handled by ClaimAbandonedFilesOnce,
        // using the same "print" prefix as the writer file created next.
        platform::ClaimAbandonedFilesOnce(folder, "print", kHiddenName, "PrintReport");
        platform::Status made = partial.Create(folder, "print");
        const fs::path named = made.ok() ? partial.GiveHiddenName(&made) : fs::path();
        if (!made.ok()) {
            LOG_WARNING("PrintReport: " << made.text());
            return false;
        }
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(named.string()));
    } else {
        printer.setPrinterName(printerName);
    }
    printer.setFullPage(true);
    // The page size is given in millimetres as the document size divided by 10: a page of 2100 by
    // 2970 becomes 210 by 297 mm.
    printer.setPageSize(QPageSize(QSizeF(m_doc.pageWidth / 10.0, m_doc.pageHeight / 10.0),
                                  QPageSize::Millimeter));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    printer.setDocName("report");
    QPainter painter;
    // begin() fails when the printer or the output file cannot start; nothing has been drawn then.
    if (!painter.begin(&printer)) {
        LOG_WARNING("PrintReport: the printer cannot start");
        return false;
    }
    const bool printed = PrintTo(printer, painter);
    // Ending the painter completes the PDF before it is renamed into place.
    painter.end();
    if (partial.IsOpen()) {
        if (!printed)
            return false;  // the partial file goes with its object
        // Only a fully printed PDF replaces the target file.
        if (const platform::Status placed = partial.Replace(target.filename().string()); !placed.ok()) {
            LOG_WARNING("PrintReport: " << placed.text());
            return false;
        }
    }
    return printed;
}

void CReportFormatCtrl::ListFonts()
{
    // A copy, so a FontEntry handler that adds or removes fonts does not change the list being
    // walked.
    const std::vector<folium::ReportFont> fonts = m_doc.fonts;
    for (const folium::ReportFont& font : fonts)
        FireEvent(kFontEntry, font.face, static_cast<std::int32_t>(font.size));
}

bool CReportFormatCtrl::RemoveFont(std::int32_t index)
{
    if (index < 0 || index >= static_cast<int>(m_doc.fonts.size()))
        return false;
    m_doc.fonts.erase(m_doc.fonts.begin() + index);
    update();
    return true;
}

bool CReportFormatCtrl::AddFont(const QString& name, std::int32_t size)
{
    // A name must have some non-space character, the size must be 1 to 500, and the list may not
    // already hold kMaxFonts fonts.
    if (name.trimmed().isEmpty() || size < 1 || size > 500 ||
        static_cast<int>(m_doc.fonts.size()) >= folium::ReportDocument::kMaxFonts)
        return false;
    m_doc.fonts.push_back({name, size});
    update();
    return true;
}

void CReportFormatCtrl::ListFiles(const QString& folder, const char* extension, platform::DispId event)
{
    std::error_code ec;
    std::vector<QString> names;
    // Stops silently at the first iteration error; the names are file stems without the extension.
    for (fs::directory_iterator it(report_files::HostPath(folder), ec), end; !ec && it != end;
         it.increment(ec))
        if (it->is_regular_file(ec) && it->path().extension() == extension)
            names.push_back(QString::fromStdString(it->path().stem().string()));
    // Sorted before any event fires, so the host receives the names in order.
    std::sort(names.begin(), names.end());
    for (const QString& name : names)
        FireEvent(event, name);
}

void CReportFormatCtrl::ListFormats(const QString& folder) { ListFiles(folder, ".rep", kFormatListed); }

void CReportFormatCtrl::ListParts(const QString& folder) { ListFiles(folder, ".dat", kPartListed); }

bool CReportFormatCtrl::SavePart(const QString& path)
{
    const ReportObject* o = m_doc.Find(m_selected);
    if (!o)
        return false;
    // The part holds the selected object together with the document's fonts.
    return Logged(folium::WritePart(report_files::HostPath(path), m_doc.fonts, *o), "part not saved:", path);
}

bool CReportFormatCtrl::InsertPart(const QString& path)
{
    ReportObject* region = m_doc.Find(m_selected);
    if (!region || region->kind != ObjectKind::Region)
        return false;
    folium::ReportPart part;
    if (!Logged(folium::ReadPart(report_files::HostPath(path), part), "part refused:", path))
        return false;
    // InsertCopy receives the part's own fonts together with the copied object.
    ReportObject* added = m_doc.InsertCopy(*region, *part.object, part.fonts);
    if (!added)
        return false;
    update();
    return true;
}

bool CReportFormatCtrl::DeletePart(const QString& path)
{
    // Only a file that is a part: the host builds the path from a typed name.
    const fs::path file = report_files::HostPath(path);
    // Holds the first 8 bytes, which for a part file are the magic followed by the PART kind tag.
    std::string head(8, '\0');
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link is refused even when it points to a
    // part file.
    if (file.extension() != ".dat" || !fs::is_regular_file(fs::symlink_status(file, ec)) || !in ||
        !in.read(head.data(), 8) || head != "RCTFPART") {
        LOG_WARNING("DeletePart refused: " << file.string());
        return false;
    }
    // The stream is closed before the file is removed.
    in.close();
    // Succeeds only when remove reports a removed file and no error.
    return fs::remove(file, ec) && !ec;
}

void CReportFormatCtrl::StudyChanged()
{
    // Clears every picture's preview and uid but keeps imageNumber, so the pictures wait for new
    // images.
    for (auto& page : m_doc.pages)
        page->Walk([](ReportObject& o) {
            if (o.kind == ObjectKind::Picture) {
                o.preview.clear();
                o.imageUid.clear();
            }
        });
    update();
}

QRectF CReportFormatCtrl::PageRectOnScreen() const
{
    // Leaves an 8-pixel border around the page.
    const QRectF area = QRectF(rect()).adjusted(8, 8, -8, -8);
    // Fits the page into the area with its aspect ratio kept: an area of 400 by 600 and a page of
    // 2100 by 2970 give 400 by about 566.
    QSizeF size = QSizeF(m_doc.pageWidth, m_doc.pageHeight).scaled(area.size(), Qt::KeepAspectRatio);
    // Centred horizontally and aligned to the top.
    return QRectF(QPointF(area.left() + (area.width() - size.width()) / 2, area.top()), size);
}

void CReportFormatCtrl::RenderPage(QPainter& painter, const QRectF& target, int pageIndex) const
{
    painter.fillRect(target, Qt::white);
    folium::RenderOptions options;
    options.design = m_design;
    options.selectedId = m_selected;
    folium::ReportRenderer::DrawPage(painter, m_doc, pageIndex, target, options);
}

void CReportFormatCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(128, 128, 128));
    const QRectF page = PageRectOnScreen();
    // A dark copy offset by 3 pixels is painted first, as the page's shadow.
    painter.fillRect(page.translated(3, 3), QColor(60, 60, 60));
    RenderPage(painter, page, m_page);
}

int CReportFormatCtrl::ObjectAt(const QPointF& widgetPoint) const
{
    const QRectF page = PageRectOnScreen();
    // Outside the page, or past the last page, nothing is hit.
    if (!page.contains(widgetPoint) || m_page >= static_cast<int>(m_doc.pages.size()))
        return 0;
    // Maps the widget point to page units: at half the page width x becomes pageWidth / 2.
    const QPointF at((widgetPoint.x() - page.left()) * m_doc.pageWidth / page.width(),
                     (widgetPoint.y() - page.top()) * m_doc.pageHeight / page.height());
    int found = 0;
    // Parents come first in the walk, so the last hit is the innermost (topmost) one.
    static_cast<const ReportObject&>(*m_doc.pages[m_page]).Walk([&](const ReportObject& o) {
        if (QRectF(o.rect).contains(at))
            found = o.id;
    });
    return found;
}

void CReportFormatCtrl::mousePressEvent(QMouseEvent* event)
{
    const int id = ObjectAt(event->position());
    if (event->button() == Qt::LeftButton) {
        Select(id);
    } else if (event->button() == Qt::RightButton) {
        // A right click selects first, but only when the object differs, to avoid a repeated
        // ObjectSelected event.
        if (id != m_selected)
            Select(id);
        // The kind is 0 when no object is under the point, so the host can show a page menu.
        FireEvent(kContextMenu, GetObjectKind(id));
    }
}
