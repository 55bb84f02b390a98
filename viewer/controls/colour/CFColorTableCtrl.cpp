/*
 * Holds a 256 × 256 indexed picture whose colour table is a palette, registered in the handle
 * table as a PaletteImage owned by this control so the colour control can find it by handle.
 * Create builds the picture on first use, loads colours from a .pal file or resets them to a grey
 * ramp, and returns the handle; paintEvent draws the picture. EvenFile and GetName walk folders
 * and read palette names without touching the picture.
 */
#include "viewer/controls/colour/CFColorTableCtrl.h"

#include "viewer/controls/colour/FileWalk.h"
#include "viewer/controls/colour/PaletteFile.h"
#include "viewer/controls/colour/PaletteHandles.h"

#include "platform/automation/DispatchTableBuilder.h"
#include "platform/loop/IMessageBox.h"
#include "platform/text/GbkCodec.h"
#include "viewer/image/CImage.h"

#include <QPainter>

CFColorTableCtrl::CFColorTableCtrl(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FColorTable"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CFColorTableCtrl::~CFColorTableCtrl()
{
    platform::HandleTable::Instance().FreeAllOwnedBy(this);
}

const platform::EventSet& CFColorTableCtrl::EventDecls()
{
    static const platform::EventSet events{{EVENT_EvenFile, "EvenFile", {platform::VarType::BStr}}};
    return events;
}

const platform::DispatchTable& CFColorTableCtrl::Dispatch()
{
    using C = CFColorTableCtrl;
    static const platform::DispatchTable table =
        platform::DispatchTableBuilder<C>()
            .Property(1, "ColorItemName", &C::GetColorItemName, &C::SetColorItemName)
            .Method(2, "Create", &C::Create)
            .Method(3, "EvenFile", &C::EvenFile)
            .Method(4, "GetName", &C::GetName)
            .Method(platform::kDispIdAboutBox, "AboutBox", &C::AboutBox)
            .Build();
    return table;
}

void CFColorTableCtrl::SetColorItemName(const QString& name)
{
    m_name = name;  // only marks the control: the name is what the last file said
    SetModifiedFlag();
}

bool CFColorTableCtrl::MakePicture()
{
    auto picture = std::make_shared<CImage>();
    if (!picture->Create(0, 256, 256, 0) || !picture->Lock())
        return false;
    // A 16 × 16 grid of blocks whose indices grow along both axes: 0 at the top
    // left, 255 at the bottom right. Rows are stored bottom-up.
    for (int y = 0; y < 256; ++y) {
        std::uint8_t* row = picture->Bits() + std::size_t(255 - y) * 256;
        for (int x = 0; x < 256; ++x)
            row[x] = std::uint8_t((x / 16 + 1) * (y / 16 + 1) - 1);
    }
    picture->Unlock();
    picture->SetStretch(true);
    const platform::Handle handle =
        platform::HandleTable::Instance().Add(colour::kPaletteImageKind, picture, this);
    // On failure m_picture stays null, so Create returns 0 and the next Create tries again.
    if (handle == 0)
        return false;
    m_picture = std::move(picture);
    m_handle = handle;
    return true;
}

std::int32_t CFColorTableCtrl::Create(const QString& filename)
{
    if (!m_picture && !MakePicture())
        return 0;
    // An empty name keeps the current colours and still returns the handle.
    if (!filename.isEmpty()) {
        m_path = filename;
        platform::RgbQuad* colours = m_picture->Colors();
        // The test matches the text anywhere in the name, ignoring case, not only as the
        // extension; any other name resets the table to a grey ramp.
        if (!filename.toLower().contains(QStringLiteral(".pal"))) {
            for (int i = 0; i < 256; ++i) {
                colours[i].rgbRed = colours[i].rgbGreen = colours[i].rgbBlue = std::uint8_t(i);
            }
        } else if (auto file = PaletteFile::Read(filename.toStdString())) {
            m_name = platform::GbkToQStringReplacing(file->nameGbk);
            for (int i = 0; i < 256; ++i) {
                colours[i].rgbRed = file->entries[i].red;
                colours[i].rgbGreen = file->entries[i].green;
                colours[i].rgbBlue = file->entries[i].blue;
            }
        }
    }
    // Only this control repaints; the colour control sees the new colours on its next rebuild,
    // which copies them by handle.
    update();
    return std::int32_t(m_handle);
}

void CFColorTableCtrl::EvenFile(const QString& filepath)
{
    // Fires once per file found, before EvenFile returns; nothing fires when the walk finds none.
    for (const std::string& file : ListFilesBelow(filepath.toStdString()))
        FireEvent(EVENT_EvenFile, QString::fromStdString(file));
}

QString CFColorTableCtrl::GetName(const QString& filename)
{
    auto name = PaletteFile::ReadName(filename.toStdString());
    // Empty when the name cannot be read; GBK bytes that cannot be decoded are replaced rather
    // than failing the call.
    return name ? platform::GbkToQStringReplacing(*name) : QString();
}

void CFColorTableCtrl::AboutBox()
{
    platform::ShowMessage(QStringLiteral("显示伪彩表, Version 1.0"), QStringLiteral("About 显示伪彩表"),
                          platform::MessageBoxStyle::kIconInformation, this);
}

void CFColorTableCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Rect area{0, 0, width(), height()};
    // Black when there is no picture yet or drawing it fails.
    if (!m_picture || !m_picture->Draw(&painter, &area))
        painter.fillRect(rect(), Qt::black);
}
