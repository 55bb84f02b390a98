/*
 * Implements the automation control. A dispatch table maps DISPIDs to the three path properties
 * and to DownLoad and AboutBox, and an event set declares SaveFile with two string arguments.
 * DownLoad hands the UTF-8 paths to a modal CConvertDlg with a callback that fires SaveFile for
 * each file it reports. SkiffleModule registers the type library and the control class, whose
 * factory checks networking before making a control.
 */
#include "intake/ftp/CSkiffleCtrl.h"

#include "intake/ftp/CConvertDlg.h"
#include "intake/ftp/FtpSession.h"
#include "intake/ftp/SkiffleModule.h"
#include "platform/automation/DispatchTableBuilder.h"
#include "platform/loop/IMessageBox.h"

#include <QtGui/QPainter>

namespace {

// The converter dialog takes std::string paths, so text is passed as UTF-8 bytes.
std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace

CSkiffleCtrl::CSkiffleCtrl() = default;

const platform::DispatchTable& CSkiffleCtrl::Dispatch()
{
    // Function-local statics are built once, on the first call, and shared by every control
    // instance.
    static const platform::DispatchTable table =
        platform::DispatchTableBuilder<CSkiffleCtrl>()
            .Property(1, "currentpath", &CSkiffleCtrl::GetCurrentpath, &CSkiffleCtrl::SetCurrentpath)
            .Property(2, "configfile", &CSkiffleCtrl::GetConfigfile, &CSkiffleCtrl::SetConfigfile)
            .Property(3, "imagepath", &CSkiffleCtrl::GetImagepath, &CSkiffleCtrl::SetImagepath)
            .Method(4, "DownLoad", &CSkiffleCtrl::DownLoad)
            .Method(-552, "AboutBox", &CSkiffleCtrl::AboutBox)
            .Build();
    return table;
}

const platform::EventSet& CSkiffleCtrl::EventDecls()
{
    using platform::VarType;
    static const platform::EventSet events{{1, "SaveFile", {VarType::BStr, VarType::BStr}}};
    return events;
}

void CSkiffleCtrl::SetCurrentpath(const QString& value)
{
    m_currentPath = value;
    // Each setter stores the value first, then calls SetModifiedFlag.
    SetModifiedFlag();
}

void CSkiffleCtrl::SetConfigfile(const QString& value)
{
    m_configFile = value;
    SetModifiedFlag();
}

void CSkiffleCtrl::SetImagepath(const QString& value)
{
    m_imagePath = value;
    SetModifiedFlag();
}

void CSkiffleCtrl::DownLoad()
{
    // The dialog is a local that exec runs to completion, so its callback, which captures this,
    // cannot outlive this call.
    CConvertDlg dialog(ToUtf8(m_configFile), ToUtf8(m_currentPath), ToUtf8(m_imagePath),
                       [this](const std::string& file, const std::string& studyUid) { RaiseSaveFile(file, studyUid); },
                       this);
    dialog.exec();
}

void CSkiffleCtrl::RaiseSaveFile(const std::string& file, const std::string& studyUid)
{
    // Event id 1 matches the SaveFile entry in EventDecls; fromStdString reads the strings as
    // UTF-8.
    FireEvent(1, QString::fromStdString(file), QString::fromStdString(studyUid));
}

void CSkiffleCtrl::AboutBox()
{
    platform::ShowMessage(QStringLiteral("Skiffle FTP control, version 1.0"), QStringLiteral("About Skiffle"));
}

void CSkiffleCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(Qt::black);
    // The -1 adjustment keeps the ellipse's right and bottom edges inside the widget.
    painter.drawEllipse(rect().adjusted(0, 0, -1, -1));
}

CSkifflePropPage::CSkifflePropPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QString::fromLatin1(skiffle::kPropertyPageProgId));
    setWindowTitle(QStringLiteral("General"));
}

platform::ServerModule& SkiffleModule()
{
    static platform::ServerModule module(
        {"SKIFFLE", "SKIFFLELib", platform::Guid::FromString("{9CB95228-9CBF-449B-BDD4-DB8F19AC31BB}"), "1.0"},
        {platform::ControlClass{
            platform::Guid::FromString("{E711EC41-829E-4C02-ADAC-723513B34F83}"), "SKIFFLE.SkiffleCtrl.1",
            "Skiffle Control", []() -> std::unique_ptr<platform::IDispatchObject> {
                // When networking setup fails, no control is made; the static flag limits the
                // message to the first failure, and later attempts fail without a message.
                if (!skiffle::InitialiseNetworking()) {
                    static bool told = false;
                    if (!told) {
                        told = true;
                        platform::ShowMessage(QStringLiteral("Windows 通信端口初始化失败。"));
                    }
                    return nullptr;
                }
                return std::make_unique<CSkiffleCtrl>();
            }}});
    return module;
}
