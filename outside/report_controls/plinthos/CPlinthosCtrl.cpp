/*
 * Implements an input-method control. It loads a code dictionary and an association dictionary,
 * attaches to a window, and feeds keys to an InputComposer whose state drives a candidate popup
 * and the control's own painted text. LoadDictionary reads both files into new objects and swaps
 * them in only when both succeed. It skips rereading when path, modification time and size all
 * match the last load. HandleKey needs an attached window and loaded dictionaries; after each key
 * it refreshes the popup and the painting, then raises WordChosen and InputDone.
 */
#include "outside/report_controls/plinthos/CPlinthosCtrl.h"

#include "outside/report_controls/common/TaggedFile.h"
#include "common/report_controls/WindowHandles.h"
#include "platform/automation/DispatchTableBuilder.h"
#include "platform/core/Log.h"

#include <QtGui/QPainter>

#include <system_error>

namespace fs = std::filesystem;

CPlinthosCtrl::CPlinthosCtrl() : m_popup(std::make_unique<plinthos::CandidatePopup>())
{
    // The composer holds the addresses of the member dictionaries; LoadDictionary hands them over
    // again after moving new contents in.
    m_composer.SetDictionaries(&m_codes, &m_association);
    QFont f(QString::fromUtf8("WenQuanYi Micro Hei"));
    f.setPixelSize(18);
    setFont(f);
}

CPlinthosCtrl::~CPlinthosCtrl() = default;

void CPlinthosCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(240, 240, 250));
    p.setPen(QColor(0, 60, 170));
    // Shows the title, or a default label when none was given, followed by the code typed so far.
    p.drawText(rect().adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter,
               (m_title.isEmpty() ? QString::fromUtf8("输入法") : m_title) + "  " + m_composer.Code());
}

const platform::DispatchTable& CPlinthosCtrl::Dispatch()
{
    using C = CPlinthosCtrl;
    // Built once on first call. HandleKey's entry takes the key by pointer and passes its value
    // on.
    static const platform::DispatchTable table =
        platform::DispatchTableBuilder<C>()
            .Method(1, "LoadDictionary", &C::LoadDictionary)
            .Method(2, "AttachWindow", &C::AttachWindow)
            .Method(3, "HandleKey", [](C& c, std::int32_t* key) { return c.HandleKey(*key); })
            .Method(4, "Detach", &C::Detach)
            .Build();
    return table;
}

const platform::EventSet& CPlinthosCtrl::EventDecls()
{
    using platform::VarType;
    static const platform::EventSet events{{kWordChosen, "WordChosen", {VarType::BStr}},
                                           {kInputDone, "InputDone", {}}};
    return events;
}

// Errors are ignored. A missing file gets the fixed values last_write_time and file_size return
// with ec set, so two stamps of the same missing path compare equal.
CPlinthosCtrl::LoadedFile CPlinthosCtrl::Stamp(const fs::path& path)
{
    std::error_code ec;
    LoadedFile stamp{path, fs::last_write_time(path, ec), 0};
    stamp.size = fs::file_size(path, ec);
    return stamp;
}

bool CPlinthosCtrl::LoadDictionary(const QString& title, const QString& dictionaryPath,
                                   const QString& associationPath)
{
    const LoadedFile codes = Stamp(report_files::HostPath(dictionaryPath));
    const LoadedFile association = Stamp(report_files::HostPath(associationPath));
    const auto same = [](const LoadedFile& a, const LoadedFile& b) {
        return a.path == b.path && a.time == b.time && a.size == b.size;
    };
    // The title changes even when the files are unchanged or refused.
    m_title = title;
    // When both stamps match the last successful load, the loaded dictionaries are reused without
    // reading.
    if (m_loaded && same(codes, m_codesFile) && same(association, m_associationFile))
        return true;
    plinthos::CodeDictionary newCodes;
    plinthos::AssociationDictionary newAssociation;
    platform::Status status = newCodes.Read(codes.path);
    if (status.ok())
        status = newAssociation.Read(association.path);
    // On failure the old dictionaries, stamps and loaded flag remain in force.
    if (!status.ok()) {
        LOG_WARNING("dictionary refused: " << status.text());
        return false;
    }
    m_codes = std::move(newCodes);
    m_association = std::move(newAssociation);
    m_codesFile = codes;
    m_associationFile = association;
    m_loaded = true;
    m_composer.SetDictionaries(&m_codes, &m_association);
    // The popup may show candidates from the replaced dictionaries, so it is hidden.
    m_popup->hide();
    return true;
}

bool CPlinthosCtrl::AttachWindow(std::int32_t window)
{
    // Window 0 attaches the control itself; any other value is looked up as a handle. An unknown
    // handle fails without changing the current window.
    QWidget* widget = window == 0 ? this : plinthos::FindWindowHandle(static_cast<platform::Handle>(window));
    if (!widget)
        return false;
    // Switching windows drops any half-typed code; attaching the same window again keeps it.
    if (widget != m_window) {
        m_composer.Clear();
        m_popup->hide();
    }
    m_window = widget;
    return true;
}

bool CPlinthosCtrl::HandleKey(std::int32_t key)
{
    if (!m_window || !m_loaded)
        return false;
    const plinthos::InputComposer::Outcome outcome = m_composer.HandleKey(key);
    // ShowPopup hides the popup whenever the composer is inactive.
    ShowPopup();
    update();
    // The state is settled before the events: a handler may call back.
    if (outcome.word)
        FireEvent(kWordChosen, *outcome.word);
    if (outcome.done)
        FireEvent(kInputDone);
    // taken tells the host whether the key was consumed.
    return outcome.taken;
}

void CPlinthosCtrl::Detach()
{
    m_composer.Clear();
    m_popup->hide();
    m_window = nullptr;
}

void CPlinthosCtrl::ShowPopup()
{
    if (!m_composer.Active() || !m_window) {
        m_popup->hide();
        return;
    }
    // The caret rectangle is in the window's coordinates. An invalid one falls back to the
    // window's bottom-left, and the popup opens 4 pixels below it in screen coordinates.
    QRect caret = m_window->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    if (!caret.isValid())
        caret = QRect(0, m_window->height() - 2, 1, 1);
    const QPoint at = m_window->mapToGlobal(caret.bottomLeft() + QPoint(0, 4));
    m_popup->ShowCandidates(m_title, m_composer.Code(), m_composer.PageCandidates(), m_composer.Page(),
                            m_composer.PageCount(), at);
}

// A single module instance, created on first call, registers the control class under its ProgID
// and class id.
platform::ServerModule& PlinthosModule()
{
    static platform::ServerModule module(
        {"PLINTHOS", "PLINTHOSLib", platform::Guid::FromString("{6F1C2A60-5B7E-4C1D-9A2E-3D4B5C6E7F03}"),
         "1.0"},
        {platform::ControlClass::Of<CPlinthosCtrl>(
            platform::Guid::FromString("{6F1C2A61-5B7E-4C1D-9A2E-3D4B5C6E7F03}"),
            "PLINTHOS.PlinthosCtrl.1", "Plinthos Input Method")});
    return module;
}
