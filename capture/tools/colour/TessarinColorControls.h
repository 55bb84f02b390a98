#pragma once
// The capture panels' colour controls made real: the palette list FColorTable and
// the grey-window bar FColorControl of the image-viewing library, as children of
// the panel. Palette names the table announced are looked up back to their files,
// so choosing a name loads that file's table. Every ChangePalette table of the bar
// is copied into a 1,024-byte global-memory block owned here, which is what the
// camera's SetColor takes; the block lives until the controls go. UI thread only.

#include "capture/tools/colour/IColorControls.h"

#include "platform/automation/EventSource.h"
#include "platform/handles/HandleTable.h"

#include <map>

class CFColorControlCtrl;
class CFColorTableCtrl;

namespace grapnel {

class TessarinColorControls : public IColorControls {
public:
    explicit TessarinColorControls(QWidget* parent);
    ~TessarinColorControls() override;
    TessarinColorControls(const TessarinColorControls&) = delete;
    TessarinColorControls& operator=(const TessarinColorControls&) = delete;

    std::vector<QString> EvenFile(const QString& folder) override;
    QString GetName(const QString& filename) override;
    long Create(const QString& name) override;
    void SetColor(long palette) override;
    void SetMode(int mode) override;
    int StartGray() const override;
    void SetStartGray(int grey) override;
    int EndGray() const override;
    void SetEndGray(int grey) override;
    QWidget* TableWidget() override;
    QWidget* BarWidget() override;

    CFColorTableCtrl& Table() { return *m_table; }
    CFColorControlCtrl& Bar() { return *m_bar; }
    // The block handed to the camera with the last table (0 before the first).
    platform::Handle CameraBlock() const { return m_block; }

private:
    void BarChanged(platform::Handle entries);

    CFColorTableCtrl* m_table;   // owned by the parent widget
    CFColorControlCtrl* m_bar;   // owned by the parent widget
    std::vector<QString> m_announced;        // filled while EvenFile runs
    std::map<QString, QString> m_fileOfName;  // palette name -> its file
    platform::SinkCookie m_tableCookie = 0;
    platform::SinkCookie m_barCookie = 0;
    platform::Handle m_block = 0;
};

// Makes every new capture panel get these colour controls.
void InstallTessarinColorControls();

}  // namespace grapnel
