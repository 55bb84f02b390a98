#pragma once
// The converter dialog (6001, "图像转换器"): button 6008 starts a run, 6009 opens
// the settings, "退出" closes; progress bar 6010 of 300 steps. Owns the FTP
// session, the data source and the run; names are handled one after another
// through zero-delay posted calls, so events are served between them (and during
// a fetch, from its progress callback). Closing during a run cuts the run short
// and closes once it has stopped. UI thread.

#include "intake/ftp/DownloadRun.h"
#include "intake/ftp/FtpConfigForm.h"
#include "intake/ftp/FtpSession.h"
#include "intake/ftp/OdbcSource.h"
#include "intake/ftp/ScannerConversion.h"

#include <QtWidgets/QDialog>

#include <functional>
#include <memory>
#include <string>

class CFtpConfigDlg;
class QProgressBar;
class QPushButton;

class CConvertDlg : public QDialog {
public:
    using SavedCallback = std::function<void(const std::string& file, const std::string& studyUid)>;

    CConvertDlg(std::string configFile, std::string currentPath, std::string imagePath, SavedCallback saved,
                QWidget* parent = nullptr);
    ~CConvertDlg() override;

    // Button 6008: starts a run; false when there was nothing to step through.
    bool StartRun();
    // Button 6009: the settings dialog; `show` runs it (tests replace the modal run).
    void EditSettings(const std::function<bool(CFtpConfigDlg&)>& show = {});
    bool Running() const { return m_run.Running(); }

    void reject() override;

private:
    void ScheduleStep();
    void OnStep();
    void ApplyPlaces();
    skiffle::ConversionContext Context();

    std::string m_configFile;
    std::string m_currentPath;
    std::string m_imagePath;
    SavedCallback m_saved;
    skiffle::FtpSession m_ftp;
    skiffle::OdbcSource m_source;
    skiffle::DownloadRun m_run;
    QPushButton* m_start;
    QPushButton* m_settings;
    QProgressBar* m_progress;
    bool m_closeRequested = false;
    bool m_starting = false;  // inside the listing of StartRun
};
