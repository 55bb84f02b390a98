/*
 * Hosts one control created by program id and drives it from script lines. RunLine parses a line
 * and handles quit, wait, waitfor and waitfile itself; any other line is resolved to a dispid and
 * invoked with arguments built from its tokens. Every event the control raises is written as an
 * "event" line and counted under its name and under each run of leading arguments, which waitfor
 * polls while a local event loop keeps events flowing. A call's result can be kept under a name
 * and passed to later calls as $name. Member calls need a successful Create first.
 */
#include "outside/control_host/ControlHost.h"

#include "outside/control_host/ScriptLine.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>

#include <deque>

namespace control_host {

using platform::DispatchKind;
using platform::DispatchResult;
using platform::DispId;
using platform::ParamType;
using platform::Variant;
using platform::VarType;

namespace {

// Storage for by-reference arguments: addresses stay put while the call runs.
struct OutStorage {
    // Deques, because emplace_back on a deque never moves existing elements: each address handed
    // out as a Ref stays valid while later by-reference arguments are added.
    std::deque<std::int16_t> i2;
    std::deque<std::int32_t> i4;
    std::deque<double> r8;
    std::deque<bool> flags;
    std::deque<QString> texts;

    // Converts the initial value to the parameter's type and stores that copy, so a Ref never
    // points at the caller's Variant. It returns nullopt when the conversion fails or the type is
    // not one of the five held here.
    std::optional<Variant> Make(const Variant& initial, VarType type)
    {
        Variant::Converted c = initial.ConvertTo(type);
        if (!c.ok())
            return std::nullopt;
        switch (type) {
        case VarType::I2: return Variant::Ref(&i2.emplace_back(*c.value.ToI2()));
        case VarType::I4: return Variant::Ref(&i4.emplace_back(*c.value.ToI4()));
        case VarType::R8: return Variant::Ref(&r8.emplace_back(*c.value.ToR8()));
        case VarType::Bool: return Variant::Ref(&flags.emplace_back(*c.value.ToBool()));
        case VarType::BStr: return Variant::Ref(&texts.emplace_back(*c.value.ToBStr()));
        default: return std::nullopt;
        }
    }
};

// An argument for a parameter that takes any Variant: unquoted numbers and
// True/False keep their kind, everything else is text.
Variant GuessKind(const ScriptToken& token)
{
    // Quoted text always stays text, even "42".
    if (token.quoted)
        return Variant(token.text);
    bool ok = false;
    // Integer first, then double, then True or False in any case. For example, 12 becomes int 12,
    // 1.5 and 1e3 fail as integers and become doubles 1.5 and 1000, and 3000000000 overflows an
    // int and becomes a double.
    const int i = token.text.toInt(&ok, 10);
    if (ok)
        return Variant(i);
    const double d = token.text.toDouble(&ok);
    if (ok)
        return Variant(d);
    if (token.text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return Variant(true);
    if (token.text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return Variant(false);
    return Variant(token.text);
}

}  // namespace

ControlHost::ControlHost(platform::ClassRegistry& registry, LineWriter out)
    : m_registry(registry), m_out(std::move(out))
{
}

// m_control is deleted through get() and only then released, so the unique_ptr still names the
// control during the delete, and the release keeps it from being deleted a second time.
ControlHost::~ControlHost()
{
    // A control may raise events while it goes; they are written while the
    // host's members still live and m_control still names the control.
    if (m_control)
        delete m_control.get();
    (void)m_control.release();
}

// On failure the registry's error text goes out as an "error" line. On success every later event
// flows through OnEvent.
bool ControlHost::Create(const QString& progId)
{
    std::string error;
    m_control = m_registry.CreateByProgId(progId, &error);
    if (!m_control) {
        Error(QString::fromStdString(error));
        return false;
    }
    m_control->Advise([this](DispId dispid, std::span<const Variant> args) { OnEvent(dispid, args); });
    return true;
}

// The name is whitespace-collapsed and lowercased to match the keys OnEvent builds, so
// "StatusChange   0" looks up "statuschange 0".
int ControlHost::EventCount(const QString& name) const
{
    const auto it = m_eventCounts.find(name.simplified().toLower());
    return it == m_eventCounts.end() ? 0 : it->second;
}

void ControlHost::Error(const QString& text) { m_out(QStringLiteral("error ") + text); }

void ControlHost::OnEvent(DispId dispid, std::span<const Variant> args)
{
    // A dispid missing from the event table is shown as "#<dispid>".
    const platform::EventDecl* decl = m_control->Events().Events().Find(dispid);
    const QString name = decl ? decl->name : QStringLiteral("#%1").arg(dispid);
    QString line = QStringLiteral("event %1 %2").arg(name).arg(dispid);
    for (const Variant& arg : args)
        line += QLatin1Char(' ') + arg.ToDisplayString();
    m_out(line);
    // Counted by name and by name with each run of leading arguments, so a script
    // can wait for one particular event ("StatusChange 0" of several kinds).
    QString key = name.toLower();
    ++m_eventCounts[key];
    for (const Variant& arg : args) {
        key += QLatin1Char(' ') + arg.ToDisplayString().toLower();
        ++m_eventCounts[key];
    }
}

// Returns false only for a refused line; empty lines succeed. The four host words are recognised
// only when the line names no dispid and is not a put, and they work before any control exists.
bool ControlHost::RunLine(const QString& text)
{
    const ScriptLine line = ParseScriptLine(text);
    if (line.empty)
        return true;
    if (!line.error.isEmpty()) {
        Error(line.error + QStringLiteral(": ") + text.trimmed());
        return false;
    }
    if (!line.dispid && !line.put) {
        if (line.word.compare(QLatin1String("quit"), Qt::CaseInsensitive) == 0) {
            m_quit = true;
            return true;
        }
        if (line.word.compare(QLatin1String("wait"), Qt::CaseInsensitive) == 0)
            return Wait(line);
        if (line.word.compare(QLatin1String("waitfor"), Qt::CaseInsensitive) == 0)
            return WaitFor(line);
        if (line.word.compare(QLatin1String("waitfile"), Qt::CaseInsensitive) == 0)
            return WaitFile(line);
    }
    if (!m_control) {
        Error(QStringLiteral("no control"));
        return false;
    }
    return Call(line);
}

// Counts refused lines without stopping at them; quit ends the run early.
int ControlHost::RunLines(const QStringList& lines)
{
    int refused = 0;
    for (const QString& line : lines) {
        if (!RunLine(line))
            ++refused;
        if (m_quit)
            break;
    }
    // Events already queued (raised by workers before the end) still arrive.
    QCoreApplication::processEvents();
    return refused;
}

// Runs a local event loop rather than sleeping, so control events raised meanwhile are written and
// counted. Zero is accepted; a missing or non-numeric argument is refused.
bool ControlHost::Wait(const ScriptLine& line)
{
    bool ok = false;
    const int ms = line.args.size() == 1 ? line.args[0].text.toInt(&ok) : 0;
    if (!ok || ms < 0) {
        Error(QStringLiteral("usage: wait <milliseconds>"));
        return false;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return true;
}

bool ControlHost::WaitFor(const ScriptLine& line)
{
    bool countOk = false;
    bool msOk = false;
    // A count of zero or below is met at once, since EventCount never goes below zero.
    const int count = line.args.size() == 3 ? line.args[1].text.toInt(&countOk) : 0;
    const int ms = line.args.size() == 3 ? line.args[2].text.toInt(&msOk) : 0;
    if (!countOk || !msOk || ms < 0) {
        Error(QStringLiteral("usage: waitfor <event> <count> <milliseconds>"));
        return false;
    }
    const QString name = line.args[0].text;
    if (!RunLoopUntil([&] { return EventCount(name) >= count; }, ms)) {
        Error(QStringLiteral("waitfor %1: %2 of %3 after %4 ms")
                  .arg(name, QString::number(EventCount(name)), QString::number(count),
                       QString::number(ms)));
        return false;
    }
    return true;
}

bool ControlHost::WaitFile(const ScriptLine& line)
{
    bool msOk = false;
    const int ms = line.args.size() == 2 ? line.args[1].text.toInt(&msOk) : 0;
    if (!msOk || ms < 0) {
        Error(QStringLiteral("usage: waitfile <path> <milliseconds>"));
        return false;
    }
    const QString path = line.args[0].text;
    if (!RunLoopUntil([&] { return QFileInfo::exists(path); }, ms)) {
        Error(QStringLiteral("waitfile %1: not there after %2 ms").arg(path, QString::number(ms)));
        return false;
    }
    return true;
}

// The condition is tested before any loop runs, so one already met returns at once.
bool ControlHost::RunLoopUntil(const std::function<bool()>& done, int ms)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Checks after every delivered batch of events; cheap and keeps order simple.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // The deadline ends the loop even if the condition never becomes true; the 2 ms poll ends it
    // as soon as the condition holds.
    deadline.start(ms);
    poll.start(2);
    loop.exec();
    // Re-tested here, so a condition met just as the deadline fired still counts as success.
    return done();
}

bool ControlHost::Call(const ScriptLine& line)
{
    const platform::DispatchTable& table = m_control->Table();
    DispId id = 0;
    // An explicit dispid wins; otherwise the word is looked up by name.
    if (line.dispid) {
        id = *line.dispid;
    } else if (std::optional<DispId> found = m_control->GetIDsOfNames(line.word)) {
        id = *found;
    } else {
        Error(QStringLiteral("unknown member %1").arg(line.word));
        return false;
    }

    // Put is forced by the line. Otherwise a method is preferred, no arguments select a getter,
    // one argument selects a putter, and anything else falls back to Method, where Resolve may
    // find nothing and the name shows as "#id".
    DispatchKind kind = DispatchKind::Method;
    if (line.put)
        kind = DispatchKind::PropertyPut;
    else if (table.Find(id, DispatchKind::Method))
        kind = DispatchKind::Method;
    else if (line.args.empty() && table.Find(id, DispatchKind::PropertyGet))
        kind = DispatchKind::PropertyGet;
    else if (line.args.size() == 1 && table.Find(id, DispatchKind::PropertyPut))
        kind = DispatchKind::PropertyPut;

    const platform::DispatchEntry* entry = table.Resolve(id, kind);
    const QString name = entry ? entry->name : QStringLiteral("#%1").arg(id);

    OutStorage storage;
    std::vector<Variant> args;
    std::vector<std::size_t> outs;
    for (std::size_t i = 0; i < line.args.size(); ++i) {
        const ScriptToken& token = line.args[i];
        // Arguments beyond the entry's parameter list, or with no entry at all, get a default
        // ParamType.
        const ParamType param = entry && i < entry->params.size() ? entry->params[i] : ParamType{};
        // A bare "$name" longer than one character refers to a saved result; a quoted "$x" or a
        // lone "$" stays text.
        if (!token.quoted && token.text.size() > 1 && token.text.front() == u'$') {
            const auto it = m_results.find(token.text.mid(1));
            if (it == m_results.end()) {
                Error(QStringLiteral("%1: no result named %2").arg(name, token.text));
                return false;
            }
            // By reference, the saved result is converted into storage, so the callee writes to
            // the copy and m_results keeps its value.
            if (param.byRef) {
                std::optional<Variant> ref = storage.Make(it->second, param.type);
                if (!ref) {
                    Error(QStringLiteral("%1: argument %2 (%3) does not fit").arg(name, QString::number(i + 1), token.text));
                    return false;
                }
                args.push_back(*ref);
                // Remembers the argument's index so the value left there after the call is printed
                // as an "out" line.
                outs.push_back(i);
            } else {
                args.push_back(it->second);
            }
        } else if (param.byRef) {
            std::optional<Variant> ref = storage.Make(Variant(token.text), param.type);
            if (!ref) {
                Error(QStringLiteral("%1: argument %2 (%3) is not a %4")
                          .arg(name, QString::number(i + 1), token.text,
                               QLatin1String(platform::VarTypeName(param.type))));
                return false;
            }
            args.push_back(*ref);
            outs.push_back(i);
        } else if (param.type == VarType::Any) {
            args.push_back(GuessKind(token));
        } else {
            // Text; the dispatch table converts it to the parameter's type.
            args.push_back(Variant(token.text));
        }
    }

    const DispatchResult result = m_control->Invoke(id, kind, args);
    if (!result.ok()) {
        Error(QStringLiteral("%1: %2: %3")
                  .arg(name, QLatin1String(platform::DispatchCodeName(result.code)),
                       QString::fromStdString(result.text)));
        return false;
    }
    m_out(QStringLiteral("result %1 = %2").arg(name, result.value.ToDisplayString()));
    // Saved under the line's result name only after a successful call, replacing any earlier
    // result of that name.
    if (!line.resultName.isEmpty())
        m_results[line.resultName] = result.value;
    // args[i] still points into storage, which lives until Call returns, so this shows what the
    // callee wrote.
    for (std::size_t i : outs)
        m_out(QStringLiteral("out %1 = %2").arg(QString::number(i + 1), args[i].ToDisplayString()));
    return true;
}

}  // namespace control_host
