/*
 * Parses the host program's command line, builds the application object and the class registry,
 * and either lists ProgIDs, registers or unregisters every module, or gathers script lines and
 * runs them in a ControlHost. Script lines come from repeated "-c LINE" pairs, a script file, or
 * standard input, and are all read before the control is created. Every output line goes through
 * WriteLine, which serves both as the host's LineWriter and as the printer for the listing and
 * registration results. The process exit code comes from whichever branch ends first.
 */
#include "outside/control_host/HostMain.h"

#include "outside/control_host/ControlHost.h"
#include "platform/automation/ServerModule.h"
#include "platform/settings/SettingsStore.h"

#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstdio>
#include <iostream>

namespace control_host {

namespace {

// Encodes the line as UTF-8 and writes it to standard output followed by a newline.
void WriteLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);  // a reader sees each event as it happens
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: ControlHost [--show] PROGID [SCRIPT | - | -c LINE ...]\n"
                 "       ControlHost --list | --register | --unregister\n");
    // Status 2 is also what RunControlHost returns when the control cannot be created.
    return 2;
}

// Tries every module even after one fails, writing one line per module, and returns 1 if any
// failed and 0 otherwise. `add` selects RegisterServer or UnregisterServer against the default
// settings store.
int RegisterAll(platform::ClassRegistry& registry, bool add)
{
    platform::SettingsStore store = platform::SettingsStore::Default();
    int failures = 0;
    for (platform::ServerModule* module : registry.Modules()) {
        const platform::Status s = add ? module->RegisterServer(store) : module->UnregisterServer(store);
        const QString name = module->Info().name;
        if (s.ok()) {
            WriteLine(QStringLiteral("%1 %2").arg(add ? "registered" : "unregistered", name));
        } else {
            WriteLine(QStringLiteral("error %1").arg(QString::fromStdString(s.text())));
            ++failures;
        }
    }
    return failures ? 1 : 0;
}

}  // namespace

int RunControlHost(int argc, char** argv,
                   const std::function<void(platform::ClassRegistry&)>& addLibraries)
{
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    // Drops the program name so that args[0] is the first user argument.
    args.removeFirst();

    platform::ClassRegistry& registry = platform::ClassRegistry::Instance();
    addLibraries(registry);

    // "--list", "--register" and "--unregister" are honoured only as the sole argument. With
    // anything after them they reach the check at 161 and, since they start with '-', give the
    // usage error.
    if (args.size() == 1 && args[0] == QLatin1String("--list")) {
        for (const QString& progId : registry.ProgIds())
            WriteLine(progId);
        return 0;
    }
    if (args.size() == 1 && (args[0] == QLatin1String("--register") ||
                             args[0] == QLatin1String("--unregister")))
        return RegisterAll(registry, args[0] == QLatin1String("--register"));

    bool show = false;
    // "--show" is recognised only in first place, before the ProgID.
    if (!args.isEmpty() && args[0] == QLatin1String("--show")) {
        show = true;
        args.removeFirst();
    }
    // A ProgID must come next; any option in its place is misplaced.
    if (args.isEmpty() || args[0].startsWith(QLatin1Char('-')))
        return Usage();
    const QString progId = args.takeFirst();

    QStringList lines;
    // Consumes strict "-c LINE" pairs. For example "P -c A -c B" yields lines A and B, while "P -c
    // A B" fails because "B" is not "-c", and a trailing lone "-c" fails on size < 2.
    if (!args.isEmpty() && args[0] == QLatin1String("-c")) {
        while (!args.isEmpty()) {
            if (args.size() < 2 || args[0] != QLatin1String("-c"))
                return Usage();
            lines << args[1];
            args.remove(0, 2);
        }
    } else if (args.size() > 1) {
        return Usage();
    } else {
        QFile file;
        const bool fromStdin = args.isEmpty() || args[0] == QLatin1String("-");
        // The comma operator sets the file name and then opens the file, so both branches yield
        // the open result.
        const bool opened = fromStdin ? file.open(stdin, QIODevice::ReadOnly | QIODevice::Text)
                                      : (file.setFileName(args[0]),
                                         file.open(QIODevice::ReadOnly | QIODevice::Text));
        if (!opened) {
            std::fprintf(stderr, "cannot read script %s\n", qPrintable(args.value(0, "-")));
            return 2;
        }
        QTextStream in(&file);
        // Scripts are always decoded as UTF-8, whatever the locale.
        in.setEncoding(QStringConverter::Utf8);
        while (!in.atEnd())
            lines << in.readLine();
    }

    ControlHost host(registry, WriteLine);
    // Create has already written its own error line, so only the status is returned here.
    if (!host.Create(progId))
        return 2;
    if (show) {
        // Nothing is shown when the control has no widget.
        if (QWidget* widget = host.Control()->Widget())
            widget->show();
    }
    // Any refused or failed line makes the exit status 1.
    return host.RunLines(lines) == 0 ? 0 : 1;
}

}  // namespace control_host
