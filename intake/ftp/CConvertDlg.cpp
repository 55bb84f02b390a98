/*
 * Runs a DownloadRun over this dialog's FTP session and data source. The constructor loads the
 * shared settings, defines a missing data source, and installs hooks that drive the progress bar,
 * the buttons and the conversion of each file. StartRun does the listing with both buttons
 * disabled; then OnStep advances the run one step per zero-delay timer call until Step returns
 * false. During a run or its listing, reject only records the request and aborts, and the dialog
 * closes when StartRun fails or the last step ends.
 */
#include "intake/ftp/CConvertDlg.h"

#include "intake/ftp/CFtpConfigDlg.h"
#include "intake/ftp/SkiffleSettings.h"
#include "platform/core/Log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// How often a long fetch lets the dialog serve its events.
constexpr qint64 kPumpIntervalMs = 30;

}  // namespace

CConvertDlg::CConvertDlg(std::string configFile, std::string currentPath, std::string imagePath,
                         SavedCallback saved, QWidget* parent)
    : QDialog(parent),
      m_configFile(std::move(configFile)),
      m_currentPath(std::move(currentPath)),
      m_imagePath(std::move(imagePath)),
      m_saved(std::move(saved)),
      m_run(m_source, m_ftp)
{
    // Object names carry the numeric IDs the header gives for the dialog and its controls.
    setObjectName(QStringLiteral("6001"));
    setWindowTitle(QStringLiteral("图像转换器"));
    m_start = new QPushButton(QStringLiteral("转换图像格式到DICOM 3.0"), this);
    m_start->setObjectName(QStringLiteral("6008"));
    m_settings = new QPushButton(QStringLiteral("系统配置"), this);
    m_settings->setObjectName(QStringLiteral("6009"));
    auto* quit = new QPushButton(QStringLiteral("退出"), this);
    quit->setObjectName(QStringLiteral("IDCANCEL"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("6010"));
    m_progress->setRange(0, skiffle::DownloadRun::kProgressSteps);
    m_progress->setValue(0);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_start);
    buttons->addWidget(m_settings);
    buttons->addWidget(quit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_progress);
    connect(m_start, &QPushButton::clicked, this, [this] { StartRun(); });
    connect(m_settings, &QPushButton::clicked, this, [this] { EditSettings(); });
    connect(quit, &QPushButton::clicked, this, &CConvertDlg::reject);

    // The shared settings are overwritten from this INI file. Context, ApplyPlaces and the convert
    // hook all read Shared() later, so they see these values.
    skiffle::SkiffleSettings& settings = skiffle::SkiffleSettings::Shared();
    settings = skiffle::SkiffleSettings::Load(m_configFile);
    m_ftp.SetLogin({settings.host, settings.user, settings.password});
    // A data source named in the INI file but not yet defined on this machine is
    // defined now, so the first run can keep its record.
    std::string database = skiffle::ReadDatabaseName(m_configFile);
    // This applies only when the INI file names a database and no data source is configured yet. A
    // failure is only logged, and the dialog still opens.
    if (!database.empty() && skiffle::OdbcSource::ConfiguredDatabase().empty()) {
        skiffle::FtpConfigForm form(m_configFile, m_currentPath);
        if (platform::Status status = skiffle::OdbcSource::ConfigureDataSource(form.DatabasePath(database));
            !status.ok())
            LOG_WARNING("data source Skiffle: " << status.text());
    }

    auto pumpClock = std::make_shared<QElapsedTimer>();
    pumpClock->start();
    skiffle::DownloadRun::Hooks hooks;
    // The bar and the event loop are served at most every kPumpIntervalMs: often
    // enough to look alive, rarely enough not to slow a fast transfer.
    hooks.progress = [this, pumpClock](int position) {
        // Position 0 resets the bar at once, even inside the interval, so a restart never shows
        // the previous position.
        if (position == 0)
            m_progress->setValue(0);
        // Example: with callbacks every 5 ms, about one in six reaches the bar and processEvents.
        // The positions in between are skipped.
        if (pumpClock->elapsed() >= kPumpIntervalMs) {
            pumpClock->restart();
            m_progress->setValue(position);
            QCoreApplication::processEvents();
        }
    };
    hooks.buttons = [this](bool enabled) {
        m_start->setEnabled(enabled);
        m_settings->setEnabled(enabled);
    };
    hooks.convert = [this](const std::filesystem::path& local) {
        // inputCut is a callback the conversion may call; the flag then tells InputCut apart from
        // a plain refusal.
        bool cut = false;
        skiffle::ConversionContext context = Context();
        context.inputCut = [&cut] { cut = true; };
        if (skiffle::ConvertByDevice(skiffle::SkiffleSettings::Shared().device, local, context))
            return skiffle::ConvertOutcome::Made;
        return cut ? skiffle::ConvertOutcome::InputCut : skiffle::ConvertOutcome::Refused;
    };
    m_run.SetHooks(std::move(hooks));
    // The places are set only after the hooks, and ApplyPlaces runs again before each run.
    ApplyPlaces();
}

CConvertDlg::~CConvertDlg()
{
    m_ftp.Close();
    m_source.Close();
}

void CConvertDlg::ApplyPlaces()
{
    const std::string& temp = skiffle::SkiffleSettings::Shared().temp;
    // The remote folder and file pattern both come from the temp setting. Local files go to
    // currentPath/temp, the same folder Context hands to conversions.
    m_run.SetPlaces(skiffle::RemoteFolder(temp), skiffle::RemotePattern(temp),
                    std::filesystem::path(m_currentPath) / "temp");
}

skiffle::ConversionContext CConvertDlg::Context()
{
    skiffle::ConversionContext context;
    context.uidRoot = skiffle::SkiffleSettings::Shared().uidRoot;
    context.imagePath = m_imagePath;
    context.tempFolder = std::filesystem::path(m_currentPath) / "temp";
    std::string folder = skiffle::RemoteFolder(skiffle::SkiffleSettings::Shared().temp);
    // The folder is fixed when the context is built. Fetches report through the run's
    // FetchProgress, so the bar moves during a single download.
    context.fetchRemote = [this, folder](const std::string& name, const std::filesystem::path& local) {
        return m_ftp.Fetch(folder, name, local, m_run.FetchProgress());
    };
    context.saved = m_saved;
    return context;
}

bool CConvertDlg::StartRun()
{
    // A second start while a run is active does nothing and returns false.
    if (m_run.Running())
        return false;
    ApplyPlaces();
    // The listing serves events as it goes: the buttons wait until it is done.
    m_start->setEnabled(false);
    m_settings->setEnabled(false);
    // Because the listing serves events, reject and EditSettings check this flag as well as
    // Running.
    m_starting = true;
    bool started = m_run.Start();
    m_starting = false;
    if (!started) {
        m_start->setEnabled(true);
        m_settings->setEnabled(true);
        // A close requested during the listing is carried out here, once Start has returned.
        if (m_closeRequested)
            QDialog::reject();
        return false;
    }
    // Steps are posted rather than looped, so the event loop runs between names.
    ScheduleStep();
    return true;
}

// With this as the context object, Qt drops the posted call if the dialog is destroyed before it
// fires.
void CConvertDlg::ScheduleStep() { QTimer::singleShot(0, this, [this] { OnStep(); }); }

void CConvertDlg::OnStep()
{
    // True means more work remains. False means the run ended, either finished or aborted, and a
    // pending close is then carried out.
    if (m_run.Step()) {
        ScheduleStep();
        return;
    }
    if (m_closeRequested)
        QDialog::reject();
}

void CConvertDlg::EditSettings(const std::function<bool(CFtpConfigDlg&)>& show)
{
    // The settings dialog is ignored while a run or its listing is in progress.
    if (m_run.Running() || m_starting)
        return;
    skiffle::FtpConfigForm form(m_configFile, m_currentPath);
    CFtpConfigDlg dialog(form.Initial(skiffle::SkiffleSettings::Shared()), this);
    // A caller-supplied show replaces the modal exec; without one, only Accepted counts.
    bool accepted = show ? show(dialog) : dialog.exec() == QDialog::Accepted;
    if (!accepted)
        return;
    // Apply writes into the shared settings and reconfigures the source and FTP session.
    // ApplyPlaces then picks up a changed temp setting.
    form.Apply(dialog.Values(), skiffle::SkiffleSettings::Shared(), m_source, m_ftp);
    ApplyPlaces();
}

void CConvertDlg::reject()
{
    if (m_run.Running() || m_starting) {
        // The run stops at its next step (a fetch in progress is cut); then the dialog closes.
        m_closeRequested = true;
        m_run.Abort();
        return;
    }
    // Outside a run, both sessions are closed before the dialog is dismissed.
    m_ftp.Close();
    m_source.Close();
    QDialog::reject();
}
