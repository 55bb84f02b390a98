#include "capture/tools/colour/TessarinColorControls.h"

#include "platform/handles/GlobalMemory.h"
#include "viewer/controls/colour/CFColorControlCtrl.h"
#include "viewer/controls/colour/CFColorTableCtrl.h"
#include "viewer/controls/colour/PaletteHandles.h"

#include <cstring>

namespace grapnel {

namespace {
constexpr std::size_t kCameraTableBytes = 1024;  // 256 entries of blue, green, red, reserved
}

TessarinColorControls::TessarinColorControls(QWidget* parent)
    : m_table(new CFColorTableCtrl(parent)), m_bar(new CFColorControlCtrl(parent))
{
    m_table->setObjectName(QStringLiteral("1013"));
    m_bar->setObjectName(QStringLiteral("1012"));
    m_tableCookie = m_table->Events().Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
        if (id == CFColorTableCtrl::EVENT_EvenFile && !args.empty())
            m_announced.push_back(args[0].ToBStr().value_or(QString()));
    });
    m_barCookie = m_bar->Events().Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
        if (id == CFColorControlCtrl::EVENT_ChangePalette && !args.empty())
            BarChanged(platform::Handle(args[0].ToI4().value_or(0)));
    });
}

TessarinColorControls::~TessarinColorControls()
{
    // The panel deletes its children after its members: the controls are still here.
    m_table->Events().Unadvise(m_tableCookie);
    m_bar->Events().Unadvise(m_barCookie);
    if (m_block != 0)
        platform::GlobalMemory::Free(m_block);
}

std::vector<QString> TessarinColorControls::EvenFile(const QString& folder)
{
    m_announced.clear();
    m_table->EvenFile(folder);  // raises EvenFile once per file, inside the call
    return std::exchange(m_announced, {});
}

QString TessarinColorControls::GetName(const QString& filename)
{
    const QString name = m_table->GetName(filename);
    if (!name.isEmpty())
        m_fileOfName.emplace(name, filename);  // the first file of a name keeps it
    return name;
}

long TessarinColorControls::Create(const QString& name)
{
    // "" is the grey ramp, which the table makes for any name that is no palette
    // file (it keeps its last table for an empty one).
    if (name.isEmpty())
        return m_table->Create(QStringLiteral("Normal"));
    // The panel chooses by the names the table gave; the table loads files.
    const auto known = m_fileOfName.find(name);
    return m_table->Create(known != m_fileOfName.end() ? known->second : name);
}

void TessarinColorControls::SetColor(long palette) { m_bar->SetColor(static_cast<std::int32_t>(palette)); }
void TessarinColorControls::SetMode(int mode) { m_bar->SetMode(mode); }
int TessarinColorControls::StartGray() const { return m_bar->GetStartGray(); }
void TessarinColorControls::SetStartGray(int grey) { m_bar->SetStartGray(grey); }
int TessarinColorControls::EndGray() const { return m_bar->GetEndGray(); }
void TessarinColorControls::SetEndGray(int grey) { m_bar->SetEndGray(grey); }
QWidget* TessarinColorControls::TableWidget() { return m_table; }
QWidget* TessarinColorControls::BarWidget() { return m_bar; }

void TessarinColorControls::BarChanged(platform::Handle entries)
{
    const std::shared_ptr<colour::PaletteEntries> table = colour::FindPaletteEntries(entries);
    if (!table || !onChangePalette)
        return;
    static_assert(sizeof(colour::PaletteEntries) == kCameraTableBytes);
    if (m_block == 0)
        m_block = platform::GlobalMemory::Alloc(kCameraTableBytes);
    platform::LockedMemory block = platform::GlobalMemory::Lock(m_block);
    if (!block || block.Size() < kCameraTableBytes)
        return;
    std::memcpy(block.Data(), table->data(), kCameraTableBytes);
    block.Unlock();
    onChangePalette(static_cast<long>(m_block));
}

void InstallTessarinColorControls()
{
    SetColorControlsFactory([](QWidget* parent) -> std::unique_ptr<IColorControls> {
        return std::make_unique<TessarinColorControls>(parent);
    });
}

}  // namespace grapnel
