#pragma once
// The generic control host: creates one control by ProgID from a class registry,
// calls its members by name or DISPID from script lines, and writes every event
// the control raises as a line. Script lines (see ScriptLine.h for the syntax):
//
//   CreateGate STORE 127.0.0.1 104 1 0    method by name, arguments typed by the member
//   #6 "text with blanks" 5               member by DISPID
//   temppath = "/tmp/in/"                 property put; "temppath" alone reads it
//   wait 500                              runs the event loop for 500 ms
//   waitfor GetFile 3 5000                runs it until 3 GetFile events have arrived in
//                                         all (an error after 5000 ms)
//   waitfor "StatusChange 0" 1 5000       likewise, counting only the events whose
//                                         first arguments print as given
//   quit                                  ends the script
//   hd := NewDicom                        keeps the result as "hd"; "$hd" passes it on
//
// Output lines: "result <member> = <value>", then "out <n> = <value>" for each
// by-reference argument n (1-based), "event <name> <dispid> <args...>", and
// "error <text>" for a refused line. Values print as Variant::ToDisplayString.
// Runs on the thread that owns the control (the application's main thread).

#include "platform/automation/ClassRegistry.h"
#include "platform/automation/IDispatchObject.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <map>
#include <memory>

namespace control_host {

struct ScriptLine;

class ControlHost {
public:
    using LineWriter = std::function<void(const QString& line)>;

    ControlHost(platform::ClassRegistry& registry, LineWriter out);
    ~ControlHost();
    ControlHost(const ControlHost&) = delete;
    ControlHost& operator=(const ControlHost&) = delete;

    // Creates the control and connects to its events; false (and an error line) when
    // the ProgID is unknown or the control cannot be made.
    bool Create(const QString& progId);
    platform::IDispatchObject* Control() const { return m_control.get(); }

    // Runs one line. False when the line was refused or its call failed.
    bool RunLine(const QString& line);
    // Runs lines until "quit" or the end, then lets queued events arrive. Returns the
    // number of refused lines.
    int RunLines(const QStringList& lines);

    bool QuitRequested() const { return m_quit; }
    // Events arrived so far named `name` ("Name" or "Name arg arg...": those whose
    // leading arguments print so; case and runs of blanks do not matter).
    int EventCount(const QString& name) const;

private:
    bool Call(const ScriptLine& line);
    bool Wait(const ScriptLine& line);
    bool WaitFor(const ScriptLine& line);
    // Runs the event loop until `path` exists, at most the given milliseconds: a
    // test ends the host once its peer is done, however long that took.
    bool WaitFile(const ScriptLine& line);
    // Runs the event loop until `done` holds or `ms` pass; whether it holds.
    bool RunLoopUntil(const std::function<bool()>& done, int ms);
    void OnEvent(platform::DispId dispid, std::span<const platform::Variant> args);
    void Error(const QString& text);

    platform::ClassRegistry& m_registry;
    LineWriter m_out;
    std::unique_ptr<platform::IDispatchObject> m_control;
    std::map<QString, int> m_eventCounts;  // by "name" and "name args...", lower case
    std::map<QString, platform::Variant> m_results;  // named results ("hd := ...")
    bool m_quit = false;
};

}  // namespace control_host
