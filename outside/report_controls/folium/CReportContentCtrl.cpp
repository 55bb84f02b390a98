/*
 * Implements the template viewer widget as an automation object. The dispatch table maps DISPIDs
 * to the template property and methods, and EventDecls declares the events they raise. m_template
 * holds the parsed template, and each change to it is followed by Rebuild, which regenerates
 * m_view, a QTextDocument in which each choice object carries its index as its anchor href.
 * Painting and hit testing both offset by the top of m_firstLine, so a click maps back to the
 * index that ChooseNext expects. Template files are read and written as plain GBK text, not as
 * tagged files.
 */
#include "outside/report_controls/folium/CReportContentCtrl.h"

#include "outside/report_controls/common/TaggedFile.h"
#include "platform/automation/DispatchTableBuilder.h"
#include "platform/core/Log.h"
#include "platform/settings/AtomicFile.h"
#include "platform/text/GbkCodec.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>

#include <algorithm>

namespace fs = std::filesystem;

CReportContentCtrl::CReportContentCtrl()
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_view.setDocumentMargin(6);
    Rebuild();
}

const platform::DispatchTable& CReportContentCtrl::Dispatch()
{
    using C = CReportContentCtrl;
    // Built once, on the first call, and shared by every instance.
    static const platform::DispatchTable table =
        platform::DispatchTableBuilder<C>()
            .Property(1, "TemplateCode", &C::TemplateCode, &C::SetTemplateCode)
            .Method(2, "ListFolder", &C::ListFolder)
            .Method(3, "OpenContent", &C::OpenContent)
            .Method(4, "ScrollTo", &C::ScrollTo)
            .Method(5, "SaveContent", &C::SaveContent)
            .Method(6, "GetContentText", &C::GetContentText)
            .Build();
    return table;
}

const platform::EventSet& CReportContentCtrl::EventDecls()
{
    using platform::VarType;
    static const platform::EventSet events{{kFileEntry, "FileEntry", {VarType::BStr}},
                                           {kFolderEntry, "FolderEntry", {VarType::BStr}},
                                           {kLineCount, "LineCount", {VarType::I4}}};
    return events;
}

void CReportContentCtrl::SetTemplateCode(const QString& code)
{
    m_template = folium::TemplateText(code);
    // The old first line may not exist in the new template, so the view starts again at the top.
    m_firstLine = 0;
    Rebuild();
}

void CReportContentCtrl::ListFolder(const QString& folder)
{
    std::error_code ec;
    std::vector<QString> files, folders;
    // The loop stops silently at the first iteration error, so an unreadable folder raises no
    // events and a failing one may raise only some.
    for (fs::directory_iterator it(report_files::HostPath(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const QString name = QString::fromStdString(it->path().filename().string());
        // An entry whose status cannot be read counts as neither kind and is skipped.
        if (it->is_directory(ec))
            folders.push_back(name);
        else if (it->is_regular_file(ec) && it->path().extension() == ".dat")
            files.push_back(QString::fromStdString(it->path().stem().string()));
    }
    // Both lists are sorted before any event fires, so the host receives all files and then all
    // folders.
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const QString& name : files)
        FireEvent(kFileEntry, name);
    for (const QString& name : folders)
        FireEvent(kFolderEntry, name);
}

bool CReportContentCtrl::OpenContent(const QString& path)
{
    // An empty path clears the template and succeeds, but raises no LineCount.
    if (path.isEmpty()) {
        SetTemplateCode(QString());
        return true;
    }
    fs::path file = report_files::HostPath(path);
    // `+=` appends to the file name instead of replacing an extension: "a.b" becomes "a.b.dat".
    file += ".dat";
    std::string bytes;
    // The template is replaced only after both the read and the decode succeed, so a refused file
    // leaves m_template and the view as they were.
    platform::Status status = report_files::ReadWholeFile(file, bytes, kMaxTemplateBytes);
    QString code;
    if (status.ok())
        status = platform::GbkToQString(bytes, code);
    if (!status.ok()) {
        LOG_WARNING("template refused: " << file.string() << ": " << status.text());
        return false;
    }
    SetTemplateCode(code);
    // Counted after SetTemplateCode has rebuilt m_view, so the count is the number of text blocks
    // that ScrollTo accepts.
    FireEvent(kLineCount, static_cast<std::int32_t>(m_view.blockCount()));
    return true;
}

void CReportContentCtrl::ScrollTo(std::int32_t line)
{
    // Clamps to the existing blocks: with 10 blocks, 25 becomes 9 and -3 becomes 0. The max(0,
    // ...) keeps the upper bound from going below the lower one.
    m_firstLine = std::clamp(line, 0, std::max(0, m_view.blockCount() - 1));
    update();
}

bool CReportContentCtrl::SaveContent(const QString& path)
{
    std::string gbk;
    platform::Status status = platform::QStringToGbk(m_template.Code(), gbk);
    // The size limit matches the one OpenContent reads with, so a saved template can be opened
    // again.
    if (status.ok() && gbk.size() > kMaxTemplateBytes)
        status = platform::Status::Error("template too long");
    if (status.ok())
        status = platform::WriteFileAtomically(report_files::HostPath(path), gbk);
    if (!status.ok())
        LOG_WARNING("template not saved: " << path.toStdString() << ": " << status.text());
    return status.ok();
}

QString CReportContentCtrl::GetContentText() { return m_template.Text(); }

// Discards and regenerates the whole document from the segments. The text width is set again
// because clear() starts a fresh layout.
void CReportContentCtrl::Rebuild()
{
    m_view.clear();
    QFont font(QString::fromUtf8("WenQuanYi Micro Hei"));
    font.setPixelSize(15);
    m_view.setDefaultFont(font);
    // At least 50 pixels, so a widget not yet sized still gets a usable layout.
    m_view.setTextWidth(std::max(50, width()));
    QTextCursor cursor(&m_view);
    QTextCharFormat plain;
    // Numbers the choice segments in order, so the href of the n-th choice is n, matching the
    // index that ChooseNext receives from ChoiceAt.
    int choice = 0;
    for (const auto& segment : m_template.Segments()) {
        if (!segment.isChoice) {
            QString text = segment.literal;
            // A CRLF pair becomes one line break instead of leaving a stray carriage return in the
            // text.
            text.replace("\r\n", "\n");
            cursor.insertText(text, plain);
            continue;
        }
        QTextCharFormat object;
        object.setForeground(QColor(0, 70, 200));
        object.setFontUnderline(true);
        object.setAnchor(true);
        object.setAnchorHref(QString::number(choice++));
        const QString shown = segment.options.isEmpty() ? QString() : segment.options[segment.chosen];
        // An empty option is shown as one space, so the anchor still covers a glyph that can be
        // clicked.
        cursor.insertText(shown.isEmpty() ? QStringLiteral(" ") : shown, object);
    }
    update();
}

double CReportContentCtrl::TopOfLine(int line) const
{
    // A line beyond the document gives 0, the top of the document.
    const QTextBlock block = m_view.findBlockByNumber(line);
    return block.isValid() ? m_view.documentLayout()->blockBoundingRect(block).top() : 0.0;
}

int CReportContentCtrl::ChoiceAt(const QPointF& point) const
{
    // Anchors are found in document coordinates, so the widget point is moved down by the top of
    // the first shown line, matching the shift in paintEvent.
    const QString href = m_view.documentLayout()->anchorAt(point + QPointF(0, TopOfLine(m_firstLine)));
    bool ok = false;
    const int choice = href.toInt(&ok);
    return ok ? choice : -1;
}

void CReportContentCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // Shifting the painter up by the first line's top, while clipping from that same top, places
    // line m_firstLine at the widget's top edge.
    painter.translate(0, -TopOfLine(m_firstLine));
    m_view.drawContents(&painter, QRectF(0, TopOfLine(m_firstLine), width(), height()));
}

void CReportContentCtrl::mousePressEvent(QMouseEvent* event)
{
    const int choice = ChoiceAt(event->position());
    if (choice < 0)
        return;
    // ChooseNext is expected to change the chosen option, so the document is rebuilt to show it.
    m_template.ChooseNext(choice);
    Rebuild();
}

void CReportContentCtrl::resizeEvent(QResizeEvent*)
{
    // Only the wrap width changes here. Qt lays the text out again, and the anchors and hrefs stay
    // as they are.
    m_view.setTextWidth(std::max(50, width()));
}
