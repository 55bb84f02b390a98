#pragma once
// A page strip (PageLable1, PageLable2) as the workstation calls it. UI thread only.

#include <cstdint>

class IPageStrip {
public:
    virtual ~IPageStrip() = default;
    virtual void SetTotle(std::int32_t pages) = 0;
    virtual std::int32_t Totle() const = 0;
    virtual void SetSelect(std::int32_t page) = 0;
    virtual std::int32_t Select() const = 0;
    virtual void SetVisible(bool visible) = 0;
};
