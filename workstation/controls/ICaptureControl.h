#pragma once
// The capture control Grapnel1 as the workstation calls it. UI thread only;
// failures are FALSE results.

#include <QtCore/QString>

#include <cstdint>

class ICaptureControl {
public:
    virtual ~ICaptureControl() = default;
    virtual void SetCurrentPath(const QString& path) = 0;
    virtual void SetImagePath(const QString& path) = 0;
    virtual bool PassCommand(std::int32_t command, const QString& text) = 0;
    virtual bool CreateTools(const QString& device, std::int32_t totle) = 0;
    virtual bool ChangeMode(std::int32_t flags) = 0;
    virtual bool Clear() = 0;
    virtual bool CloseTools() = 0;
};
