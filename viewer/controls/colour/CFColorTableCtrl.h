#pragma once
// The colour-table control FColorTable: shows one colour table as a 16 × 16 block
// picture, loads tables from ".pal" files (Create, returning the picture as a
// PaletteImage handle it owns until it is destroyed), lists a folder's files as
// EvenFile events and reads a table's name. User-interface thread only; a file
// that cannot be read leaves the table and its name as they were.

#include "platform/automation/DispatchObject.h"
#include "platform/automation/EventSource.h"
#include "platform/handles/HandleTable.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

class CImage;

class CFColorTableCtrl : public QWidget, public platform::DispatchObject<CFColorTableCtrl> {
public:
    enum EventId : platform::DispId { EVENT_EvenFile = 1 };

    explicit CFColorTableCtrl(QWidget* parent = nullptr);
    ~CFColorTableCtrl() override;

    static const platform::DispatchTable& Dispatch();
    static const platform::EventSet& EventDecls();

    QString GetColorItemName() const { return m_name; }
    void SetColorItemName(const QString& name);
    // The PaletteImage handle, 0 when the picture cannot be made.
    std::int32_t Create(const QString& filename);
    void EvenFile(const QString& filepath);
    QString GetName(const QString& filename);
    void AboutBox();

    const CImage* Picture() const { return m_picture.get(); }
    platform::Handle PictureHandle() const { return m_handle; }
    QString LastPath() const { return m_path; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool MakePicture();

    std::shared_ptr<CImage> m_picture;
    platform::Handle m_handle = 0;
    QString m_path;  // as given; the ".pal" test ignores case
    QString m_name;
};
