/*
 * Implements the storage control. The property setters prepare the temp and image folders.
 * CreateGate opens either a plain TCP listener or a DICOM gate (CStorageObject) whose association
 * threads call back into NameObject, PrepareRecord and CommitRecord. GetFile hands the oldest
 * record file in temppath/new to the host as an event. Gates sit in one library-wide list tagged
 * with the control that opened them, so destruction and CloasGate stop only that control's gates,
 * pumping the event loop while they wind down. Record, temporary and print file names all start
 * with m_creationTime, followed by a running counter.
 */
#include "intake/storage/CKelvaneCtrl.h"

#include "common/modality/ModalityFolderTable.h"
#include "intake/storage/CarriedRecord.h"
#include "intake/storage/CGateListenSocket.h"
#include "intake/storage/CGateReceiveSocket.h"
#include "intake/storage/CGetImage.h"
#include "intake/storage/CSendImageCtrl.h"
#include "intake/storage/CStorageObject.h"
#include "intake/storage/NumberedFile.h"
#include "intake/storage/PrintPages.h"
#include "intake/storage/ReceivingFile.h"
#include "platform/automation/DispatchTableBuilder.h"
#include "platform/core/Log.h"
#include "platform/loop/IMessageBox.h"
#include "platform/loop/PumpingWait.h"
#include "platform/paths/PathNames.h"
#include "platform/text/GbkCodec.h"
#include "platform/tray/TrayIconFactory.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <algorithm>
#include <array>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kTrayTip = "SorvantaPACS";
// Bound of the wait for a closing gate's threads; they see the stop flag within
// a fraction of a second, the bound only guards against a wedged peer write.
constexpr std::chrono::milliseconds kGateStopBound{30000};

// Library-wide bound, read only when a DICOM gate is created, so changing it leaves gates that are
// already running at their old bound.
std::atomic<long long> g_idleBoundMs{180000};

// The DICOM gates of the library, in the order they were opened (UI thread only).
struct GateEntry {
    CKelvaneCtrl* owner;
    std::unique_ptr<CStorageObject> gate;
};
// A function-local static, built on first use and shared by every control in the process; only
// StopGate removes entries.
std::vector<GateEntry>& DicomGates()
{
    static std::vector<GateEntry> gates;
    return gates;
}

std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

QString FromGbk(const std::string& gbk) { return platform::GbkToQStringReplacing(gbk); }

}  // namespace

// Seconds since the epoch, used as the first number of record, temp and print file names.
CKelvaneCtrl::CKelvaneCtrl() : m_creationTime(static_cast<long>(std::time(nullptr)))
{
    m_timers.Set(1, std::chrono::milliseconds(2000), [this](int) {
        CGateReceiveSocket::DestroyFirstIdle();
        // Once a hand-over completes, the flag stays false until PrintPagesLeft sets it again, so
        // the folder is scanned only while pages wait.
        if (m_printPagesLeft)
            m_printPagesLeft = !HandOverLeftPrintPages();
    });
}

CKelvaneCtrl::~CKelvaneCtrl()
{
    // Plain TCP gates and their receivers would name and record through this control.
    auto& listeners = CGateListenSocket::Listeners();
    // Listeners are library-wide; only the ones this control owns are dropped, and then its
    // receivers.
    listeners.remove_if([this](const auto& l) { return l->Owner() == this; });
    CGateReceiveSocket::DestroyOfOwner(this);

    // The gates this control opened cannot reach it any more: stop them now.
    std::vector<CStorageObject*> mine;
    // Gates are collected first because StopGate erases from DicomGates, which would invalidate
    // the iterators of a range-for over it.
    for (const GateEntry& e : DicomGates())
        if (e.owner == this)
            mine.push_back(e.gate.get());
    for (CStorageObject* gate : mine)
        StopGate(gate);
}

const platform::DispatchTable& CKelvaneCtrl::Dispatch()
{
    // The numbers are the DISPIDs hosts call by; renumbering or renaming an entry changes the
    // automation interface.
    static const platform::DispatchTable table =
        platform::DispatchTableBuilder<CKelvaneCtrl>()
            .Property(1, "filetotle", &CKelvaneCtrl::GetFiletotle, &CKelvaneCtrl::SetFiletotle)
            .Property(2, "getfiletotle", &CKelvaneCtrl::GetGetfiletotle,
                      &CKelvaneCtrl::SetGetfiletotle)
            .Property(3, "temppath", &CKelvaneCtrl::GetTemppath, &CKelvaneCtrl::SetTemppath)
            .Property(4, "imagepath", &CKelvaneCtrl::GetImagepath, &CKelvaneCtrl::SetImagepath)
            .Property(5, "printtotle", &CKelvaneCtrl::GetPrinttotle, &CKelvaneCtrl::SetPrinttotle)
            .Method(6, "CreateGate", &CKelvaneCtrl::CreateGate)
            .Method(7, "CloasGate", &CKelvaneCtrl::CloasGate)
            .Method(8, "GetFile", &CKelvaneCtrl::GetFile)
            .Method(9, "ShowIT", &CKelvaneCtrl::ShowIT)
            .Method(10, "HideIT", &CKelvaneCtrl::HideIT)
            .Method(11, "GetThreadTotle", &CKelvaneCtrl::GetThreadTotle)
            .Method(-552, "AboutBox", &CKelvaneCtrl::AboutBox)
            .Build();
    return table;
}

const platform::EventSet& CKelvaneCtrl::EventDecls()
{
    using platform::VarType;
    // Event 1 carries path, flags, SOP class UID, SOP instance UID, calling title and called title
    // in that order, matching the FireEvent in GetFile. Event 2 carries 1 for shown and 0 for
    // hidden.
    static const platform::EventSet events{
        {1, "GetFile",
         {VarType::BStr, VarType::I4, VarType::BStr, VarType::BStr, VarType::BStr, VarType::BStr}},
        {2, "Show", {VarType::I4}}};
    return events;
}

void CKelvaneCtrl::SetAssociationIdleBound(std::chrono::milliseconds bound)
{
    g_idleBoundMs = bound.count();
}

void CKelvaneCtrl::SetTemppath(const QString& path)
{
    m_tempPath = path;
    // The error_code overloads swallow failures; a folder that cannot be made shows up later as
    // names or records that fail.
    std::error_code ec;
    fs::path folder = ToUtf8(path);
    if (!fs::is_directory(folder, ec))
        fs::create_directories(folder, ec);
    if (!fs::exists(folder / "new", ec))
        fs::create_directory(folder / "new", ec);
    // Records left pending by a crash are completed under this control's record names, numbered
    // from m_getFileTotal.
    const int completed = CompletePendingRecords(folder / "new", RecordName(), m_getFileTotal);
    if (completed > 0)
        LOG_WARNING(completed << " objects received before a crash were recorded now");
}

NumberedName CKelvaneCtrl::RecordName() const
{
    // The time is copied into the lambda so the name function does not hold the control. For
    // example, time 1000 and n = 5 give 1000_5.dat.
    const long time = m_creationTime;
    return [time](long n) { return std::to_string(time) + "_" + std::to_string(n) + ".dat"; };
}

void CKelvaneCtrl::RemoveDeadReceiverFilesOfGates()
{
    std::vector<fs::path> folders;
    // An unset path is passed as an empty fs::path. The folders where receiver files were found
    // are collected for the next step.
    RemoveDeadReceiverFiles(m_imagePath.isEmpty() ? fs::path() : fs::path(ToUtf8(m_imagePath)),
                            m_tempPath.isEmpty() ? fs::path() : fs::path(ToUtf8(m_tempPath)), &folders);
    // Records lost after their files were placed (written unsynced, their marks
    // durable) are made again.
    const std::optional<fs::path> folder = RecordFolder();
    // Without temppath there is no record folder, so nothing is remade.
    const int made = folder ? CompleteMarkedRecords(folders, *folder, RecordName(), m_getFileTotal) : 0;
    if (made > 0)
        LOG_WARNING(made << " objects whose records were lost were recorded again");
    // Runs at each gate creation. The timer keeps retrying for as long as this reports that pages
    // remain.
    m_printPagesLeft = !HandOverLeftPrintPages();
}

bool CKelvaneCtrl::HandOverLeftPrintPages()
{
    // Without temppath there is nowhere to move pages; answering true keeps the timer from
    // retrying forever.
    if (m_tempPath.isEmpty())
        return true;
    bool complete = true;
    // The call sets complete to false when some page could not be moved; those pages stay for the
    // timer's next try.
    const int handedOver = HandOverAbandonedPages(
        ToUtf8(m_tempPath), [this](const fs::path& page) { return MovePrintFile(page.string()); }, complete);
    if (handedOver > 0)
        LOG_WARNING(handedOver << " printed pages left behind were handed over now");
    return complete;
}

void CKelvaneCtrl::SetImagepath(const QString& path)
{
    m_imagePath = path;
    std::error_code ec;
    fs::path folder = ToUtf8(path);
    if (!fs::is_directory(folder, ec))
        fs::create_directories(folder, ec);
}

// Stopping gates are skipped, so a title that is being closed can be opened again before the old
// gate is erased.
CStorageObject* CKelvaneCtrl::FindDicomGate(const std::string& title) const
{
    for (const GateEntry& e : DicomGates())
        if (!e.gate->Stopping() && e.gate->Title() == title)
            return e.gate.get();
    return nullptr;
}

bool CKelvaneCtrl::CreateGate(const QString& ae_title, const QString& ip_adders, long Port,
                              long dicom_flags, long his_long)
{
    // Checked here because the config holds the port as uint16_t; for example, 70000 would wrap to
    // 4464.
    if (Port <= 0 || Port > 65535) {
        LOG_WARNING("CreateGate: port " << Port << " out of range");
        return false;
    }
    // Titles are kept in GBK; a title with characters outside GBK is refused rather than altered.
    std::optional<std::string> title = platform::QStringToGbk(ae_title);
    if (!title) {
        LOG_WARNING("CreateGate: the title cannot be written in GBK");
        return false;
    }
    // A dicom_flags of zero selects a plain TCP gate; his_long is passed on to either kind.
    if (dicom_flags == 0)
        return CreateTcpGate(*title, ToUtf8(ip_adders), Port, his_long);
    // A running DICOM gate of any control with the same title or the same port blocks a new one;
    // gates that are stopping do not.
    for (const GateEntry& e : DicomGates()) {
        if (e.gate->Stopping())
            continue;
        if (e.gate->Title() == *title || e.gate->Port() == Port)
            return false;
    }
    CStorageObject::Config config;
    config.title = *title;
    config.address = ToUtf8(ip_adders);
    config.port = static_cast<std::uint16_t>(Port);
    // his_long chooses temporary files in temppath over files named by modality and UID in
    // imagepath (see NameObject).
    config.flags = his_long != 0 ? GateFlags::kDicomTemporary : GateFlags::kDicom;
    config.idleBound = std::chrono::milliseconds(g_idleBoundMs.load());
    config.owner = GateOwnerLink{platform::CallTarget(this), this};
    auto gate = std::make_unique<CStorageObject>(std::move(config));
    gate->SetWorkingFolder(ToUtf8(m_tempPath) + ".");
    // The gate is listed only after it starts, so a failed start leaves no entry and the
    // unique_ptr frees the gate.
    platform::Status status = gate->Start();
    if (!status.ok()) {
        LOG_WARNING("CreateGate \"" << *title << "\": " << status.text());
        return false;
    }
    DicomGates().push_back(GateEntry{this, std::move(gate)});
    // Files that associations of an earlier run were writing when it ended
    // (those being written now are locked by their writers).
    RemoveDeadReceiverFilesOfGates();
    return true;
}

bool CKelvaneCtrl::CreateTcpGate(const std::string& title, const std::string& address, long port,
                                 long his_long)
{
    auto& listeners = CGateListenSocket::Listeners();
    // TCP titles are compared only up to the record's text field length less one, so two titles
    // that differ only after that point count as duplicates.
    for (const auto& l : listeners)
        if (l->Title().substr(0, ObjectRecord::kTextField - 1) == title.substr(0, ObjectRecord::kTextField - 1) ||
            l->Port() == port)
            return false;
    auto listener = std::make_unique<CGateListenSocket>(this, title, address, port,
                                                        his_long != 0 ? GateFlags::kHisLong : 0u);
    // A listener that fails to start is freed here and never listed.
    if (!listener->Start())
        return false;
    // Files that receivers of an earlier run were writing when it ended.
    RemoveDeadReceiverFilesOfGates();
    listeners.push_back(std::move(listener));
    return true;
}

void CKelvaneCtrl::StopGate(CStorageObject* gate)
{
    // RequestStop only raises the flag; the loop below waits for the threads to notice it.
    gate->RequestStop();
    // Association threads may be waiting for this thread to name or record an
    // object: keep serving them while the gate winds down.
    if (!platform::PumpUntil([gate] { return gate->Finished(); }, kGateStopBound))
        LOG_WARNING("gate \"" << gate->Title() << "\" is slow to stop");
    // Join runs even when the bound ran out, so this call waits for the gate's threads either way.
    gate->Join();
    // Records the gate's last associations posted are written before it is gone.
    QCoreApplication::sendPostedEvents();
    // Erasing the entry destroys the gate through its unique_ptr; the caller's pointer dangles
    // after this.
    auto& gates = DicomGates();
    gates.erase(std::remove_if(gates.begin(), gates.end(),
                               [gate](const GateEntry& e) { return e.gate.get() == gate; }),
                gates.end());
}

bool CKelvaneCtrl::CloasGate(const QString& ae_title)
{
    std::optional<std::string> title = platform::QStringToGbk(ae_title);
    if (!title)
        return false;
    auto& listeners = CGateListenSocket::Listeners();
    for (auto it = listeners.begin(); it != listeners.end(); ++it) {
        // Plain TCP listeners are searched first and matched on the full title; a DICOM gate with
        // the same title is then left running.
        if ((*it)->Title() == *title) {
            // The owner is read before the erase, which destroys the listener.
            IGateOwner* owner = (*it)->Owner();
            listeners.erase(it);
            // A receiver's record carries the title cut to its field.
            CGateReceiveSocket::DestroyOfGate(owner, title->substr(0, ObjectRecord::kTextField - 1));
            return true;
        }
    }
    // A DICOM gate that is already stopping is not found, so the call answers FALSE for it.
    CStorageObject* gate = FindDicomGate(*title);
    if (gate == nullptr)
        return false;
    StopGate(gate);
    return true;
}

std::optional<std::string> CKelvaneCtrl::NameObject(ObjectRecord& record, platform::UniqueFd* reservation)
{
    std::string path;
    // The temporary file's name stays reserved, locked, until the receiver is done.
    std::optional<NumberedReservation> reserved;
    // The whole kDicomTemporary mask must be set; a record carrying only some of its bits is named
    // as a permanent image.
    if ((record.flags & GateFlags::kDicomTemporary) == GateFlags::kDicomTemporary) {
        if (m_tempPath.isEmpty())
            return std::nullopt;
        long time = m_creationTime;
        // Reserves the next free numbered .temp name in temppath, counting from m_fileTotal. The
        // lock that comes back keeps other receivers off the name.
        reserved = ReserveNumberedFile(
            ToUtf8(m_tempPath),
            [time](long n) { return std::to_string(time) + "_" + std::to_string(n) + ".temp"; },
            m_fileTotal);
        if (!reserved)
            return std::nullopt;
        path = reserved->path.string();
    } else {
        if (m_imagePath.isEmpty())
            return std::nullopt;
        std::optional<ModalityRow> row =
            FindModalityBySopClass(record.SopClassUid(), kStorageModalityRowCount);
        std::string shortName = row ? std::string(row->shortName) : std::string(".");
        std::string uid = record.SopInstanceUid();
        // The UID becomes a file name, so a value that is not a valid DICOM UID is refused rather
        // than used as a path.
        if (!platform::IsValidDicomUid(uid))
            return std::nullopt;
        std::string folder = ToUtf8(m_imagePath) + shortName;
        std::error_code ec;
        // The error is ignored; a folder that could not be made shows up when the file is written.
        fs::create_directory(folder, ec);
        path = folder + "/" + uid;
    }
    std::optional<std::string> gbk = platform::Utf8ToGbk(path);
    // The GBK path may take at most kPathField − 1 bytes of the record's path field.
    if (!gbk || gbk->size() >= ObjectRecord::kPathField) {
        LOG_WARNING("the path " << path << " does not fit an object record");
        if ((record.flags & GateFlags::kDicomTemporary) == GateFlags::kDicomTemporary)
            fs::remove(path);
        return std::nullopt;
    }
    record.SetFilePath(*gbk);
    // The lock passes to the caller only on success; otherwise it is released when reserved goes
    // out of scope.
    if (reserved && reservation != nullptr)
        *reservation = std::move(reserved->lock);
    return path;
}

bool CKelvaneCtrl::RecordObject(const ObjectRecord& record)
{
    // Written as any gate writes its records: a record no process completes is
    // never half there, nor left under a hidden name.
    const std::optional<fs::path> folder = RecordFolder();
    // A missing record folder makes this false without writing anything.
    std::optional<PendingRecord> pending = folder ? PendingRecord::Write(*folder, record, 0) : std::nullopt;
    return pending && CommitRecord(*pending);
}

std::optional<std::filesystem::path> CKelvaneCtrl::RecordFolder() const
{
    if (m_tempPath.isEmpty())
        return std::nullopt;
    return fs::path(ToUtf8(m_tempPath)) / "new";
}

std::optional<PendingRecord> CKelvaneCtrl::PrepareRecord(const ObjectRecord& record, int descriptor,
                                                         const std::string& target)
{
    const std::optional<fs::path> folder = RecordFolder();
    if (!folder) {
        LOG_ERROR("no record of " << record.SopInstanceUid() << ": temppath is not set");
        return std::nullopt;
    }
    return PendingRecord::Prepare(*folder, record, descriptor, target);
}

bool CKelvaneCtrl::CommitRecord(PendingRecord& pending)
{
    // Commit numbers the record name from m_getFileTotal and may use a file that m_recordReserve
    // made ahead of time.
    return pending.Commit(RecordName(), m_getFileTotal, &m_recordReserve);
}

bool CKelvaneCtrl::GetFile()
{
    if (m_tempPath.isEmpty())
        return false;
    // Records are taken in the order they were written: by creation time, then
    // running number, compared as numbers.
    static const std::regex pattern(R"((-?\d{1,18})_(-?\d{1,18})\.dat)");
    struct Candidate {
        long long time, number;
        fs::path path;
    };
    std::vector<Candidate> candidates;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(ToUtf8(m_tempPath)) / "new", ec)) {
        std::smatch m;
        std::string name = entry.path().filename().string();
        if (std::regex_match(name, m, pattern))
            candidates.push_back({std::stoll(m[1]), std::stoll(m[2]), entry.path()});
    }
    if (candidates.empty())
        return false;
    // Numbers are compared, so 1000_10.dat comes after 1000_9.dat even though it sorts before it
    // as text.
    const Candidate& first = *std::min_element(
        candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            return std::tie(a.time, a.number) < std::tie(b.time, b.number);
        });
    std::array<char, ObjectRecord::kSize> bytes{};
    std::optional<ObjectRecord> record;
    {
        std::ifstream in(first.path, std::ios::binary);
        if (in && in.read(bytes.data(), bytes.size()))
            record = ObjectRecord::FromBytes(bytes);
    }
    // A file shorter than a record is deleted; otherwise, as the oldest name, it would be picked
    // first on every call.
    if (!record) {
        fs::remove(first.path, ec);
        return false;
    }
    // The host is told first; the record's mark, then the record, go only once
    // it has been (the record is not synced: its mark makes it again if it is
    // lost). A process ending before both are gone repeats the record.
    FireEvent(1, FromGbk(record->FilePath()), static_cast<long>(record->flags),
              FromGbk(record->SopClassUid()), FromGbk(record->SopInstanceUid()),
              FromGbk(record->CallingAeTitle()), FromGbk(record->CalledAeTitle()));
    RemoveMarkOf(bytes);
    fs::remove(first.path, ec);
    return true;
}

bool CKelvaneCtrl::MovePrintFile(const std::string& page)
{
    if (m_tempPath.isEmpty())
        return false;
    // For example, time 1000 gives print files named 1000_n.Print, with n counted from
    // m_printTotal.
    const long time = m_creationTime;
    return MoveNumberedFile(
               ToUtf8(m_tempPath),
               [time](long n) { return std::to_string(time) + "_" + std::to_string(n) + ".Print"; },
               m_printTotal, page)
        .has_value();
}

void CKelvaneCtrl::HideIT()
{
    // The tray icon is made on the first hide and kept; later hides only show it again.
    if (!m_tray) {
        m_tray = platform::CreateTrayIcon(this);
        QPixmap icon(16, 16);
        icon.fill(Qt::black);
        m_tray->SetIcon(icon);
        // The tooltip is cut to 63 characters.
        m_tray->SetToolTip(QString::fromLatin1(kTrayTip).left(63));
        // A left or right click on the tray icon shows the control again.
        m_tray->SetActivationHandler([this](platform::TrayActivation a) {
            if (a == platform::TrayActivation::LeftClick || a == platform::TrayActivation::RightClick)
                ShowIT();
        });
    }
    m_tray->Show();
    // A Show event with 0 tells the host the control is hidden; ShowIT fires 1.
    FireEvent(2, 0L);
}

void CKelvaneCtrl::ShowIT()
{
    if (m_tray)
        m_tray->Hide();
    FireEvent(2, 1L);
}

long CKelvaneCtrl::GetThreadTotle() const
{
    // Sums the DICOM association threads and the plain TCP receivers of the whole library, not
    // only this control's.
    return CGetImage::RunningCount() + CGateReceiveSocket::Count();
}

void CKelvaneCtrl::AboutBox()
{
    platform::ShowMessage(QStringLiteral("Kelvane storage control, version 1.0"),
                          QStringLiteral("About Kelvane"));
}

void CKelvaneCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("GATE"));
}

platform::ServerModule& KelvaneModule()
{
    static platform::ServerModule module(
        {"KELVANE", "KELVANELib", platform::Guid::FromString("{FCEEC39B-3012-4751-9450-0612B7D69EA4}"),
         "1.0"},
        {platform::ControlClass::Of<CKelvaneCtrl>(
            platform::Guid::FromString("{42E9C8C6-8B02-11D4-864A-00E098035869}"),
            "KELVANE.KelvaneCtrl.1", "Kelvane Control"),
         platform::ControlClass::Of<CSendImageCtrl>(
            platform::Guid::FromString("{42E9C8CA-8B02-11D4-864A-00E098035869}"),
            "KELVANE.SendImageCtrl.1", "SendImage Control")});
    return module;
}
