#pragma once
// The thumbnail strip DisplayIcon as the workstation calls it. UI thread only.

#include <cstdint>

class IThumbnailStrip {
public:
    virtual ~IThumbnailStrip() = default;
    // hd 0 empties the strip.
    virtual bool SetIcon(std::int32_t hd, std::int32_t series) = 0;
    virtual bool SetPos(std::int32_t pos) = 0;
    virtual std::int32_t GetIcon(std::int32_t select) = 0;
    virtual std::int32_t IconSum() const = 0;
    virtual void SetSelTotle(std::int32_t perPage) = 0;
    virtual bool Update(std::int32_t icon) = 0;
    virtual bool Update1(std::int32_t hd) = 0;
    virtual std::int32_t ImSelect() const = 0;
    virtual void SetImSelect(std::int32_t icon) = 0;
};
