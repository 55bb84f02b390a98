#pragma once
// How colour tables cross control interfaces: the colour-table control hands out
// its 256 × 256 block picture (PaletteImage) and the colour control its 256 output
// entries (PaletteEntries) as handles of the process-wide handle table, owned by
// the control that made them and freed when it goes, so a value that names no
// live table of the right kind is refused instead of read. Any thread may look up;
// the tables themselves change on the user-interface thread only.

#include "platform/handles/HandleTable.h"
#include "platform/handles/PackedDib.h"

#include <array>
#include <cstdint>
#include <memory>

#include "viewer/image/CImage.h"

namespace colour {

inline constexpr platform::HandleKind kPaletteImageKind =
    platform::HandleKind(static_cast<std::uint8_t>(platform::HandleKind::User) + 30);
inline constexpr platform::HandleKind kPaletteEntriesKind =
    platform::HandleKind(static_cast<std::uint8_t>(platform::HandleKind::User) + 31);

// Blue, green, red, reserved for palette index 0 to 255.
using PaletteEntries = std::array<platform::RgbQuad, 256>;

// The picture a PaletteImage handle names; null for 0, a stale or a foreign value.
inline std::shared_ptr<CImage> FindPaletteImage(platform::Handle handle)
{
    return platform::HandleTable::Instance().Find<CImage>(handle, kPaletteImageKind);
}

// The entries a PaletteEntries handle names; null for 0, a stale or a foreign value.
inline std::shared_ptr<PaletteEntries> FindPaletteEntries(platform::Handle handle)
{
    return platform::HandleTable::Instance().Find<PaletteEntries>(handle, kPaletteEntriesKind);
}

}  // namespace colour
