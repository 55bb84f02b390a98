#pragma once
// The view control Tessarin1 as the workstation calls it: its data folder, input
// switch, CallAPI operations and studies by handle. UI thread only; failures are
// FALSE / 0 results as the control gives them.

#include <QtCore/QString>

#include <cstdint>

class IViewerControl {
public:
    virtual ~IViewerControl() = default;
    virtual void SetCurrentPath(const QString& path) = 0;
    virtual QString CurrentPath() const = 0;
    virtual void SetEnableFlags(std::int32_t flags) = 0;
    virtual std::int32_t EnableFlags() const = 0;
    virtual std::int32_t ViewType() const = 0;
    virtual std::int32_t CallAPI(std::int32_t message, std::int32_t wParam, std::int32_t lParam) = 0;
    virtual std::int32_t NewDicom() = 0;
    virtual bool OpenDicom(std::int32_t hd) = 0;
    // 0 closes every open study.
    virtual bool CloseDicom(std::int32_t hd) = 0;
    virtual bool AddFile(std::int32_t hd, const QString& fileName, std::int32_t series) = 0;
    virtual bool ModifyObject(const QString& id, double zoom, double measure, std::int32_t width,
                              std::int32_t centre, std::int32_t status, const QString& overlay) = 0;
    virtual bool SetIcon(const QString& id, const QString& fileName) = 0;
    virtual std::int32_t GetInfo(std::int32_t hd, std::int32_t index) = 0;
    virtual bool EvenPicture(std::int32_t flags) = 0;
    virtual bool SortImage() = 0;
    virtual QString GetUID(std::int32_t hd) = 0;
    // A copy of the image's display bitmap as a packed-DIB handle the caller owns; 0 when none.
    virtual std::int32_t GetDIB(std::int32_t hd) = 0;
    virtual bool SaveBitmap(std::int32_t hd, const QString& fileName) = 0;
    virtual std::int32_t OpenFile(const QString& fileName) = 0;
    virtual bool PrintImage(std::int32_t n) = 0;
};
