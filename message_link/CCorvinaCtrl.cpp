/*
 * Exposes host-callable methods and events over a process-wide registry of paired TCP connections:
 * listeners, the connections they accept, and outgoing links. Host calls come in through the
 * numeric ids in Dispatch. They convert titles to GBK, look the connection up in PairRegistry, and
 * enqueue typed messages (text, 32-bit long, double, file name). Traffic from peers comes back
 * through OnPairNotify, which decodes payloads and fires the events listed in EventDecls.
 * m_eventConnection and the m_shownTitles cache are shared by those handlers. The same methods
 * also record and replay link traffic, write parameter files, and show an animated tray icon that
 * is built lazily by EnsureTray.
 */
#include "message_link/CCorvinaCtrl.h"

#include "message_link/MessageRecording.h"
#include "message_link/PairRegistry.h"
#include "message_link/ParamFile.h"
#include "platform/automation/DispatchTableBuilder.h"
#include "platform/automation/ServerModule.h"
#include "platform/core/Log.h"
#include "platform/loop/IMessageBox.h"
#include "platform/text/GbkCodec.h"
#include "platform/tray/AnimatedTrayIcon.h"
#include "platform/tray/TrayIconFactory.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace pair_wire;

namespace {

using platform::VarType;

// Tooltip of the tray icon, set once when EnsureTray creates it.
const QString kTrayTip = QStringLiteral("SorvantaRIS服务器");

// Titles, texts and file names go to the wire and to files as GBK; a character GBK
// cannot hold makes the call fail rather than send something else.
std::optional<std::string> ToGbk(const QString& text)
{
    // ASCII, the common case (titles, numbers, UIDs), is the same in GBK: copied
    // straight across without a conversion.
    std::string ascii(static_cast<std::size_t>(text.size()), '\0');
    // utf16() yields text.size() code units. Any unit of 0x80 or more, including each half of a
    // surrogate pair, stops the copy.
    const ushort* units = text.utf16();
    std::size_t i = 0;
    for (; i < ascii.size() && units[i] < 0x80; ++i)
        ascii[i] = static_cast<char>(units[i]);
    // Only when every unit was below 0x80 is the copy returned. For example, "Srv1" becomes four
    // bytes unchanged, while "é" stops the loop at i = 0 and goes to the codec.
    if (i == ascii.size())
        return ascii;
    // The codec yields no value when some character has no GBK form, and that empty optional is
    // what callers test.
    std::optional<std::string> gbk = platform::QStringToGbk(text);
    if (!gbk)
        // The text itself is not logged: it may be a password.
        LOG_WARNING("a text of " << text.size() << " characters has no GBK form; not sent");
    return gbk;
}

// Texts that arrive lose nothing: bytes that are no GBK character reach the host
// as the codec's escape characters, which ToGbk turns back into the same bytes,
// so what a host stores and sends back is what the peer sent.
QString FromGbk(const char* bytes, std::size_t length)
{
    // The text ends at the first NUL within length. A payload of 8 bytes "ab\0\0\0\0\0\0" gives
    // "ab", and bytes after an embedded NUL are dropped.
    const std::size_t size = ::strnlen(bytes, length);
    bool ascii = true;
    for (std::size_t i = 0; i < size && ascii; ++i)
        ascii = static_cast<unsigned char>(bytes[i]) < 0x80;
    // Bytes below 0x80 mean the same in Latin-1 as in ASCII, so no codec is needed.
    if (ascii)  // the common case: titles, numbers, UIDs
        return QString::fromLatin1(bytes, static_cast<qsizetype>(size));
    const std::string_view text(bytes, size);
    // Strict decoding is tried first; only if it yields nothing does the replacing decoder run.
    if (std::optional<QString> decoded = platform::GbkToQString(text))
        return *decoded;
    return platform::GbkToQStringReplacing(text);  // no GBK converter at all
}

// Also cut at the first NUL, like the overload it calls.
QString FromGbk(const std::string& bytes)
{
    return FromGbk(bytes.data(), bytes.size());
}

// File names on disk are UTF-8.
std::string FilePath(const QString& name)
{
    // toStdString encodes as UTF-8, unlike titles and texts, which go out as GBK.
    return name.toStdString();
}

// Copies at most 4 bytes into a zeroed buffer. A 2-byte payload reads as if bytes 2 and 3 were
// zero, and only the first 4 bytes of a longer one count.
std::int32_t PayloadLong(const MessageRecord& record)
{
    char value[4] = {};
    std::memcpy(value, record.Payload(), static_cast<std::size_t>(std::min(record.Length(), 4)));
    return ReadInt32(value);
}

// Same as PayloadLong with 8 bytes: a short payload is padded with zeros and a long one is cut.
double PayloadDouble(const MessageRecord& record)
{
    char value[8] = {};
    std::memcpy(value, record.Payload(), static_cast<std::size_t>(std::min(record.Length(), 8)));
    return ReadDouble(value);
}

// The eight frames of the busy animation: a ring with one bright segment that
// travels round.
QList<QIcon> TrayFrames()
{
    QList<QIcon> frames;
    // Each frame gets a fresh transparent 32x32 pixmap, so frames never share painted pixels.
    for (int i = 0; i < CCorvinaCtrl::kTrayFrameCount; ++i) {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(40, 90, 160), 5));
        painter.drawEllipse(5, 5, 22, 22);
        painter.setPen(QPen(QColor(250, 200, 40), 5));
        // Angles are in 1/16 degree. Frame i starts at 90 - 45*i degrees and spans -45, that is
        // clockwise. Frame 0 covers 90 to 45, frame 2 covers 0 to -45, so the bright segment moves
        // one eighth of a turn per frame.
        painter.drawArc(5, 5, 22, 22, (90 - i * 45) * 16, -45 * 16);
        frames.push_back(QIcon(pixmap));
    }
    return frames;
}

}  // namespace

// Nothing is opened here. The tray and its animation wait for the first HideIt, and sockets wait
// for CreateServer or LinkServer.
CCorvinaCtrl::CCorvinaCtrl(QWidget* parent) : QWidget(parent) {}

// The animation is stopped before the tray it was built on is hidden. Then every registry entry
// created with this control as owner is destroyed, so none can notify a destroyed control.
CCorvinaCtrl::~CCorvinaCtrl()
{
    if (m_animation)
        m_animation->Stop();
    if (m_tray)
        m_tray->Hide();
    PairRegistry::Instance().DestroyOwnedBy(this);
}

// Each entry gives an event id, its name and its argument types in the order FireEvent passes
// them. For example, GetCommandMessage is remote title, server title, command, text. A change here
// must match the FireEvent calls below.
const platform::EventSet& CCorvinaCtrl::EventDecls()
{
    static const platform::EventSet events{
        {EVENT_GetCommandStatus, "GetCommandStatus", {VarType::BStr, VarType::I4}},
        {EVENT_PutCommandStatus, "PutCommandStatus", {VarType::BStr, VarType::I4}},
        {EVENT_GetCommandMessage, "GetCommandMessage", {VarType::BStr, VarType::BStr, VarType::I4, VarType::BStr}},
        {EVENT_PutCommandMessage, "PutCommandMessage", {VarType::BStr, VarType::I4, VarType::BStr}},
        {EVENT_GetCommandLong, "GetCommandLong", {VarType::BStr, VarType::BStr, VarType::I4, VarType::I4}},
        {EVENT_GetCommandDouble, "GetCommandDouble", {VarType::BStr, VarType::BStr, VarType::I4, VarType::R8}},
        {EVENT_PutCommandLong, "PutCommandLong", {VarType::BStr, VarType::I4, VarType::I4}},
        {EVENT_PutCommandDouble, "PutCommandDouble", {VarType::BStr, VarType::I4, VarType::R8}},
        {EVENT_ShowIt, "ShowIt", {VarType::I4}},
        {EVENT_EvenParam, "EvenParam", {VarType::I4, VarType::I4, VarType::BStr, VarType::I4, VarType::R8}},
        {EVENT_GetFileName, "GetFileName", {VarType::I4, VarType::I4}},
    };
    return events;
}

// Hosts call methods by these numeric ids, so renumbering breaks callers bound by id.
// CreateLoopbackServer and the Send/Flush helpers are not in this table.
const platform::DispatchTable& CCorvinaCtrl::Dispatch()
{
    static const platform::DispatchTable table =
        platform::DispatchTableBuilder<CCorvinaCtrl>()
            .Method(1, "CreateServer", &CCorvinaCtrl::CreateServer)
            .Method(2, "CloseServer", &CCorvinaCtrl::CloseServer)
            .Method(3, "SaveCommand", &CCorvinaCtrl::SaveCommand)
            .Method(4, "LinkServer", &CCorvinaCtrl::LinkServer)
            .Method(5, "CloseLink", &CCorvinaCtrl::CloseLink)
            .Method(6, "SaveDataForLong", &CCorvinaCtrl::SaveDataForLong)
            .Method(7, "SaveDataForDouble", &CCorvinaCtrl::SaveDataForDouble)
            .Method(8, "SaveToBuffer", &CCorvinaCtrl::SaveToBuffer)
            .Method(9, "GetHostName", &CCorvinaCtrl::GetHostName)
            .Method(10, "ShowIt", &CCorvinaCtrl::ShowIt)
            .Method(11, "HideIt", &CCorvinaCtrl::HideIt)
            .Method(12, "LoadFromFile", &CCorvinaCtrl::LoadFromFile)
            .Method(13, "CloseBuffer", &CCorvinaCtrl::CloseBuffer)
            .Method(14, "AddParamString", &CCorvinaCtrl::AddParamString)
            .Method(15, "AddParamLong", &CCorvinaCtrl::AddParamLong)
            .Method(16, "AddParamDouble", &CCorvinaCtrl::AddParamDouble)
            .Method(17, "EvenParam", &CCorvinaCtrl::EvenParam)
            .Method(18, "GetRemoteName", &CCorvinaCtrl::GetRemoteName)
            .Method(19, "CreatePath", &CCorvinaCtrl::CreatePath)
            .Method(20, "SaveDataForFile", &CCorvinaCtrl::SaveDataForFile)
            .Method(21, "SetFileName", &CCorvinaCtrl::SetFileName)
            .Method(platform::kDispIdAboutBox, "AboutBox", &CCorvinaCtrl::AboutBox)
            .Build();
    return table;
}

// Listens on every interface; CreateLoopbackServer is the same but accepts local clients only.
bool CCorvinaCtrl::CreateServer(const QString& lptitle, std::int32_t port)
{
    return StartServer(lptitle, port, platform::AsyncSocket::ListenScope::AllInterfaces);
}

bool CCorvinaCtrl::CreateLoopbackServer(const QString& lptitle, std::int32_t port)
{
    return StartServer(lptitle, port, platform::AsyncSocket::ListenScope::LoopbackOnly);
}

// Returns false when the title has no GBK form. It also returns false when any listener in the
// process already uses that title or port, even one owned by another control.
bool CCorvinaCtrl::StartServer(const QString& lptitle, std::int32_t port,
                               platform::AsyncSocket::ListenScope scope)
{
    std::optional<std::string> title = ToGbk(lptitle);
    if (!title)
        return false;
    PairRegistry& registry = PairRegistry::Instance();
    if (registry.FindListener(*title) || registry.FindListenerByPort(port))
        return false;
    // The registry takes ownership and hands back a raw pointer that stays valid until Destroy.
    CPairListenSocket* listener = registry.AddListener(std::make_unique<CPairListenSocket>(this, *title, port, scope));
    CPairListenSocket::Failure failure = listener->Start();
    if (failure == CPairListenSocket::Failure::None)
        return true;
    // A listener that failed to start is removed again, so a later attempt with the same title or
    // port is not refused as a duplicate.
    registry.Destroy(listener);
    platform::ShowMessage(failure == CPairListenSocket::Failure::Listen ? QStringLiteral("监听TCP/IP失败！")
                                                                          : QStringLiteral("创建TCP/IP对象失败！"));
    return false;
}

bool CCorvinaCtrl::CloseServer(const QString& lptitle)
{
    std::optional<std::string> title = ToGbk(lptitle);
    if (!title)
        return false;
    PairRegistry& registry = PairRegistry::Instance();
    // Only a listener is looked up; a link with this title makes the call return false.
    CPairListenSocket* listener = registry.FindListener(*title);
    if (!listener)
        return false;
    registry.Destroy(listener);
    // The listener goes first, then every connection accepted under the title.
    registry.DestroyAcceptedOf(*title);
    return true;
}

// Accepted connections are searched before links, so when both share a title the accepted one gets
// the message. True means the message was queued, not that it was delivered.
bool CCorvinaCtrl::Send(const QString& lptitle, std::int32_t command, std::int32_t type, const std::string& payload)
{
    std::optional<std::string> title = ToGbk(lptitle);
    if (!title)
        return false;
    PairRegistry& registry = PairRegistry::Instance();
    CPairConnection* target = registry.FindAccepted(*title);
    if (!target)
        target = registry.FindLink(*title);
    if (!target)
        return false;
    return target->Enqueue(command, type, payload);
}

// Only accepted connections match. A link whose handle has the same number is not found, and the
// call returns false.
bool CCorvinaCtrl::SendToConnection(std::int32_t connection, std::int32_t command, std::int32_t type,
                                    std::string_view payload)
{
    CPairConnection* target = PairRegistry::Instance().FindByHandle(connection, CPairConnection::Kind::Accepted);
    return target && target->Enqueue(command, type, payload);
}

// Messages are passed already in wire form, so no header is built here.
bool CCorvinaCtrl::SendWireToConnection(std::int32_t connection, std::string_view messages)
{
    CPairConnection* target = PairRegistry::Instance().FindByHandle(connection, CPairConnection::Kind::Accepted);
    return target && target->EnqueueWire(messages);
}

// Returns 0 for an unknown handle too, so 0 does not prove that the connection exists.
std::size_t CCorvinaCtrl::UnsentOnConnection(std::int32_t connection) const
{
    const CPairConnection* target =
        PairRegistry::Instance().FindByHandle(connection, CPairConnection::Kind::Accepted);
    return target ? target->Unsent() : 0;
}

void CCorvinaCtrl::FlushSends()
{
    PairRegistry::Instance().FlushOwnedBy(this);
}

// A text with no GBK form fails before the title is even looked up.
bool CCorvinaCtrl::SaveCommand(const QString& lptitle, std::int32_t command, const QString& lptext)
{
    std::optional<std::string> text = ToGbk(lptext);
    return text && Send(lptitle, command, PAIR_TYPE_TEXT, *text);
}

// Four bytes written by WriteInt32, the same width PayloadLong reads on the other side.
bool CCorvinaCtrl::SaveDataForLong(const QString& lptitle, std::int32_t command, std::int32_t lmdata)
{
    std::string payload(4, '\0');
    WriteInt32(payload.data(), lmdata);
    return Send(lptitle, command, PAIR_TYPE_LONG, payload);
}

bool CCorvinaCtrl::SaveDataForDouble(const QString& lptitle, std::int32_t command, double dmdata)
{
    std::string payload(8, '\0');
    WriteDouble(payload.data(), dmdata);
    return Send(lptitle, command, PAIR_TYPE_DOUBLE, payload);
}

// The payload is the GBK file name itself.
bool CCorvinaCtrl::SaveDataForFile(const QString& lptitle, std::int32_t command, const QString& lpfilename)
{
    std::optional<std::string> name = ToGbk(lpfilename);
    return name && Send(lptitle, command, PAIR_TYPE_FILENAME, *name);
}

// Returns true as soon as the attempt starts. The outcome reaches the host later as
// GetCommandStatus with 0 for connected or 1 for failed, through OnPairNotify. A second link with
// the same title is refused.
bool CCorvinaCtrl::LinkServer(const QString& lptitle, const QString& ip, std::int32_t port)
{
    std::optional<std::string> title = ToGbk(lptitle);
    if (!title)
        return false;
    PairRegistry& registry = PairRegistry::Instance();
    if (registry.FindLink(*title))
        return false;
    CPairLinkSocket* link =
        registry.AddLink(std::make_unique<CPairLinkSocket>(this, *title, ip.toStdString(), port));
    link->Start(platform::AsyncSocket::HostName());
    return true;
}

bool CCorvinaCtrl::CloseLink(const QString& lptitle)
{
    std::optional<std::string> title = ToGbk(lptitle);
    if (!title)
        return false;
    PairRegistry& registry = PairRegistry::Instance();
    CPairLinkSocket* link = registry.FindLink(*title);
    if (!link)
        return false;
    // Closing is set before draining, and the loop stops early if anything clears it.
    link->SetClosing(true);
    // Drain without running the event loop, so no host handler runs in between; a
    // peer that stops reading cannot hold the caller longer than the bound.
    QElapsedTimer clock;
    clock.start();
    // The loop ends when the link drops, closing is cleared, or the queue is empty.
    while (link->Connected() && link->Closing() && link->HasUnsent()) {
        CPairConnection::PumpResult result = link->PumpSendQueue();
        // Any result other than WouldBlock ends the drain: either all was written or the write
        // failed.
        if (result != CPairConnection::PumpResult::WouldBlock)
            break;
        // The wait uses the time still left. With a bound of B ms and 1500 ms spent, the socket is
        // waited on for at most B-1500 ms.
        const qint64 left = kCloseLinkDrainMs - clock.elapsed();
        if (left <= 0 || !link->WaitWritable(static_cast<int>(left))) {
            LOG_WARNING("link '" << *title << "' closed with unsent messages: the peer does not read");
            break;
        }
    }
    // The link is destroyed whether or not the queue emptied, and the call still returns true.
    registry.Destroy(link);
    return true;
}

bool CCorvinaCtrl::SaveToBuffer(const QString& lptitle, const QString& filename)
{
    std::optional<std::string> title = ToGbk(lptitle);
    if (!title)
        return false;
    CPairLinkSocket* link = PairRegistry::Instance().FindLink(*title);
    // Recording is per link, so a title that only names an accepted connection returns false.
    return link && link->StartRecording(FilePath(filename));
}

bool CCorvinaCtrl::CloseBuffer(const QString& lptitle)
{
    std::optional<std::string> title = ToGbk(lptitle);
    if (!title)
        return false;
    CPairLinkSocket* link = PairRegistry::Instance().FindLink(*title);
    if (!link)
        return false;
    // FALSE also for a recording that could not be written whole.
    return link->StopRecording();
}

bool CCorvinaCtrl::LoadFromFile(const QString& lptitle, const QString& filename)
{
    std::optional<std::string> title = ToGbk(lptitle);
    // A link with the title must exist, but it is not used. Records are replayed as Put events
    // under the host's own title, as if they had come in on that link.
    if (!title || !PairRegistry::Instance().FindLink(*title))
        return false;
    return message_recording::ReadRecording(FilePath(filename), [&](const MessageRecord& record) {
        const PairMessageHeader header = record.Header();
        // Events fire synchronously while the file is read. Records of any other type, such as
        // file names, are skipped.
        switch (header.type) {
        case PAIR_TYPE_TEXT:
            FireEvent(EVENT_PutCommandMessage, lptitle, header.command,
                      FromGbk(record.Payload(), static_cast<std::size_t>(header.length)));
            break;
        case PAIR_TYPE_LONG:
            FireEvent(EVENT_PutCommandLong, lptitle, header.command, PayloadLong(record));
            break;
        case PAIR_TYPE_DOUBLE:
            FireEvent(EVENT_PutCommandDouble, lptitle, header.command, PayloadDouble(record));
            break;
        default:
            break;
        }
    });
}

QString CCorvinaCtrl::GetHostName()
{
    // The host name bytes are decoded with the local 8-bit encoding, not GBK.
    return QString::fromLocal8Bit(platform::AsyncSocket::HostName());
}

QString CCorvinaCtrl::GetRemoteName(const QString& rtitle)
{
    std::optional<std::string> title = ToGbk(rtitle);
    if (!title)
        return {};
    PairRegistry& registry = PairRegistry::Instance();
    // The link's peer address is preferred. An empty address falls through to an accepted
    // connection with the same title.
    if (CPairLinkSocket* link = registry.FindLink(*title)) {
        std::string address = link->PeerAddress();
        if (!address.empty())
            return QString::fromStdString(address);
    }
    if (CPairServerSocket* accepted = registry.FindAccepted(*title))
        return FromGbk(accepted->RemoteHost());
    // An empty string is returned when no title matches, or when the title has no GBK form.
    return {};
}

bool CCorvinaCtrl::CreatePath(const QString& filename)
{
    return param_file::CreatePath(FilePath(filename));
}

bool CCorvinaCtrl::SetFileName(std::int32_t HD, std::int32_t imtype, const QString& lpfilename)
{
    // imtype 0 selects an accepted connection, and any other value selects a link. This matches
    // the second argument of the GetFileName events (0 for servers, 1 for links) that ask the host
    // for this call.
    CPairConnection* connection = PairRegistry::Instance().FindByHandle(
        HD, imtype == 0 ? CPairConnection::Kind::Accepted : CPairConnection::Kind::Link);
    return connection && connection->SetReceiveFile(FilePath(lpfilename));
}

bool CCorvinaCtrl::AddParamString(std::int32_t command, const QString& lptext, const QString& filename)
{
    std::optional<std::string> text = ToGbk(lptext);
    // Like SaveCommand, a text with no GBK form writes nothing and returns false.
    return text && param_file::AppendText(FilePath(filename), command, *text);
}

bool CCorvinaCtrl::AddParamLong(std::int32_t command, std::int32_t lpdata, const QString& filename)
{
    return param_file::AppendLong(FilePath(filename), command, lpdata);
}

bool CCorvinaCtrl::AddParamDouble(std::int32_t command, double dmdata, const QString& filename)
{
    return param_file::AppendDouble(FilePath(filename), command, dmdata);
}

bool CCorvinaCtrl::EvenParam(const QString& filename, std::int32_t flags)
{
    const std::string path = FilePath(filename);
    // flags 0 fires one EvenParam event per record in the file. flags 1 removes the file, and any
    // other value removes a directory at that path. The call returns true in every branch.
    if (flags == 0) {
        param_file::ReadRecords(path, [&](const param_file::ParamRecord& record) {
            FireEvent(EVENT_EvenParam, record.command, record.type, FromGbk(record.text), record.longValue,
                      record.doubleValue);
        });
    } else if (flags == 1) {
        ::unlink(path.c_str());
    } else {
        ::rmdir(path.c_str());
    }
    return true;
}

void CCorvinaCtrl::EnsureTray()
{
    // Built once; later calls return at once, so HideIt may be called repeatedly.
    if (m_tray)
        return;
    m_tray = platform::CreateTrayIcon(window());
    m_tray->SetToolTip(kTrayTip);
    // Left and right clicks both reach TrayIconClick, which shows the control again. Other
    // activations do nothing.
    m_tray->SetActivationHandler([this](platform::TrayActivation activation) {
        if (activation == platform::TrayActivation::LeftClick)
            TrayIconClick(kLeftButtonDown);
        else if (activation == platform::TrayActivation::RightClick)
            TrayIconClick(kRightButtonDown);
    });
    // The tray must exist before this line, since the animation is built on *m_tray.
    m_animation = std::make_unique<platform::AnimatedTrayIcon>(*m_tray, TrayFrames());
    // The icon turns only while some client is connected to a server of the process.
    m_animation->SetAdvanceCondition([] { return PairRegistry::Instance().HasAccepted(); });
}

void CCorvinaCtrl::HideIt()
{
    EnsureTray();
    // Frame 0 is shown first, so the icon is visible even before the first timer tick.
    m_animation->SetFrame(0);
    if (!m_tray->Show())
        LOG_WARNING("tray icon could not be shown");
    // ShowIt with 0 tells the host that the control went to the tray.
    FireEvent(EVENT_ShowIt, std::int32_t{0});
    m_animation->Stop();
    // Stop then Start restarts the timer at kTrayIntervalMs whether or not it was already running.
    m_animation->Start(std::chrono::milliseconds(kTrayIntervalMs));
}

void CCorvinaCtrl::ShowIt()
{
    // The tray may not exist yet if HideIt was never called, hence the checks. ShowIt with 1 is
    // fired in either case.
    if (m_animation)
        m_animation->Stop();
    if (m_tray)
        m_tray->Hide();
    FireEvent(EVENT_ShowIt, std::int32_t{1});
}

long CCorvinaCtrl::TrayIconClick(long lParam)
{
    // Any other value is ignored and 0 is returned.
    if (lParam == kLeftButtonDown || lParam == kRightButtonDown)
        ShowIt();
    return 0;
}

void CCorvinaCtrl::AboutBox()
{
    platform::ShowMessage(QStringLiteral("Corvina Control\nVersion 1.0"), QStringLiteral("About Corvina"),
                          platform::MessageBoxStyle::kIconInformation);
}

void CCorvinaCtrl::OnPairNotify(PairNotify code, CPairConnection& socket, const MessageRecord* record)
{
    // Entry point for every socket notification. It turns each one into at most one host event.
    switch (code) {
    case PairNotify::ServerMessage:
    case PairNotify::ServerHello:
    case PairNotify::ServerClosed:
    case PairNotify::ServerStreamWanted: {
        // The four Server cases always come from accepted connections, so the downcast follows
        // from the code.
        auto& accepted = static_cast<CPairServerSocket&>(socket);
        // Handlers may cause events of other connections (re-entry): each sees its own.
        const std::int32_t outer = m_eventConnection;
        m_eventConnection = accepted.Handle();
        struct Restore {
            std::int32_t& current;
            std::int32_t value;
            // The destructor puts the outer value back on every way out of this block. For
            // example, if the handler for connection 5 causes an event on 7, m_eventConnection is
            // 7 during it and 5 again afterwards.
            ~Restore() { current = value; }
        } restore{m_eventConnection, outer};
        // Copied by value because a later TitlesOf call may overwrite the cached entry.
        const QString remote = TitlesOf(accepted).remote;
        // Hello gives status 0 and Closed gives status 1 under the remote title. StreamWanted asks
        // the host, through GetFileName, to call SetFileName with this handle and 0.
        if (code == PairNotify::ServerHello) {
            FireEvent(EVENT_PutCommandStatus, remote, std::int32_t{0});
        } else if (code == PairNotify::ServerClosed) {
            FireEvent(EVENT_PutCommandStatus, remote, std::int32_t{1});
        } else if (code == PairNotify::ServerStreamWanted) {
            FireEvent(EVENT_GetFileName, accepted.Handle(), std::int32_t{0});
        } else {
            // A non-null record is required here and for LinkMessage. Payload types other than
            // text, long and double fire no event.
            const PairMessageHeader header = record->Header();
            const QString server = TitlesOf(accepted).server;
            if (header.type == PAIR_TYPE_TEXT)
                FireEvent(EVENT_GetCommandMessage, remote, server, header.command,
                          FromGbk(record->Payload(), static_cast<std::size_t>(header.length)));
            else if (header.type == PAIR_TYPE_LONG)
                FireEvent(EVENT_GetCommandLong, remote, server, header.command, PayloadLong(*record));
            else if (header.type == PAIR_TYPE_DOUBLE)
                FireEvent(EVENT_GetCommandDouble, remote, server, header.command, PayloadDouble(*record));
        }
        break;
    }
    case PairNotify::LinkMessage: {
        // Link messages raise the Put events, while messages from accepted connections raise the
        // Get events.
        const QString title = TitlesOf(socket).remote;
        const PairMessageHeader header = record->Header();
        if (header.type == PAIR_TYPE_TEXT)
            FireEvent(EVENT_PutCommandMessage, title, header.command,
                      FromGbk(record->Payload(), static_cast<std::size_t>(header.length)));
        else if (header.type == PAIR_TYPE_LONG)
            FireEvent(EVENT_PutCommandLong, title, header.command, PayloadLong(*record));
        else if (header.type == PAIR_TYPE_DOUBLE)
            FireEvent(EVENT_PutCommandDouble, title, header.command, PayloadDouble(*record));
        break;
    }
    case PairNotify::LinkConnected:
    case PairNotify::LinkConnectFailed:
    case PairNotify::LinkClosed: {
        auto& link = static_cast<CPairLinkSocket&>(socket);
        // Status values: LinkConnected gives 0, LinkConnectFailed gives 1, LinkClosed gives 2.
        const std::int32_t status = code == PairNotify::LinkConnected ? 0 : code == PairNotify::LinkConnectFailed ? 1 : 2;
        FireEvent(EVENT_GetCommandStatus, FromGbk(link.Title()), status);
        break;
    }
    case PairNotify::LinkStreamWanted:
        FireEvent(EVENT_GetFileName, socket.Handle(), std::int32_t{1});
        break;
    // A finished stream fires no event.
    case PairNotify::ServerStreamDone:
    case PairNotify::LinkStreamDone:
        break;
    }
}

// One-entry cache so that a run of messages on one connection does not decode its GBK titles every
// time. The returned reference stays valid only until the next call.
const CCorvinaCtrl::ShownTitles& CCorvinaCtrl::TitlesOf(CPairConnection& socket)
{
    if (socket.ConnectionKind() == CPairConnection::Kind::Accepted) {
        auto& accepted = static_cast<CPairServerSocket&>(socket);
        // For accepted connections the hello serial is also compared, so a new hello on the same
        // handle refreshes titles that may have changed.
        if (m_shownTitles.handle != accepted.Handle() || m_shownTitles.hello != accepted.HelloSerial())
            m_shownTitles = {accepted.Handle(), accepted.HelloSerial(), FromGbk(accepted.RemoteTitle()),
                             FromGbk(accepted.ServerTitle())};
    } else if (m_shownTitles.handle != socket.Handle()) {
        // Links have one title, stored as remote; the server slot stays empty and the serial stays
        // 0.
        m_shownTitles = {socket.Handle(), 0, FromGbk(static_cast<CPairLinkSocket&>(socket).Title()), QString()};
    }
    return m_shownTitles;
}

platform::ServerModule& CorvinaModule()
{
    // Created on first use. Hosts find the type library and the single control class by these ids
    // and the prog id string, so changing them breaks existing registrations.
    static platform::ServerModule module(
        {"CORVINA", "CORVINALib", platform::Guid::FromString("{9C6FEFCC-0139-468E-A31F-F909B409B7EA}"), "1.0"},
        {platform::ControlClass::Of<CCorvinaCtrl>(platform::Guid::FromString("{D29A9D1E-71A0-4B7C-B77D-1C3EA96201B7}"),
                                                  "CORVINA.CorvinaCtrl.1", "Corvina Control")});
    return module;
}
