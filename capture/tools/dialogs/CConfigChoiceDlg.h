#pragma once
// Dialog 135 "选择配置文件": lists the configurations of "capture_data.config" and,
// on "采用", loads the chosen one into the given record (the library's current
// configuration) and ends with OK; a name no record carries leaves the record
// empty and the dialog open. Modal; UI thread.

#include "capture/tools/records/CaptureConfigRecord.h"

#include <QtWidgets/QDialog>

#include <filesystem>

class QListWidget;
class QPushButton;

namespace grapnel {

class CConfigChoiceDlg : public QDialog {
public:
    CConfigChoiceDlg(std::filesystem::path file, CaptureConfigRecord& current, QWidget* parent);
    QListWidget* List() const { return m_list; }
    void Use();

private:
    std::filesystem::path m_file;
    CaptureConfigRecord& m_current;
    QListWidget* m_list;
    QPushButton* m_use;
};

}  // namespace grapnel
