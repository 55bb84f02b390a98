#pragma once
// The FTP control: holds the working folder, the INI file and the image folder
// (DISPIDs 1-3), runs the converter dialog modally on DownLoad (4) and raises
// SaveFile(filename, studyuid) for every DICOM file a run makes. Its face is a
// white rectangle with an ellipse. UI thread only.

#include "platform/automation/DispatchObject.h"
#include "platform/automation/ServerModule.h"

#include <QtWidgets/QWidget>

class CSkiffleCtrl : public QWidget, public platform::DispatchObject<CSkiffleCtrl> {
public:
    CSkiffleCtrl();

    static const platform::DispatchTable& Dispatch();
    static const platform::EventSet& EventDecls();

    QString GetCurrentpath() const { return m_currentPath; }
    void SetCurrentpath(const QString& value);
    QString GetConfigfile() const { return m_configFile; }
    void SetConfigfile(const QString& value);
    QString GetImagepath() const { return m_imagePath; }
    void SetImagepath(const QString& value);

    void DownLoad();  // DISPID 4
    void AboutBox();  // DISPID -552

    // Raises SaveFile (event 1).
    void RaiseSaveFile(const std::string& file, const std::string& studyUid);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_currentPath;
    QString m_configFile;
    QString m_imagePath;
};

// The (empty) property page of the control, captioned "General".
class CSkifflePropPage : public QWidget {
public:
    explicit CSkifflePropPage(QWidget* parent = nullptr);
};
