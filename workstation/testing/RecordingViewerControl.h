/*
 * Stands in for the image viewer control in tests. Each call except the three getters is logged in
 * the inherited CallLog. The current path and the enable flags are kept for reading back. NewDicom
 * numbers handles from 1 upward, so handles from separate calls differ, while OpenDicom, AddFile
 * and the other file operations only log and answer fixed values.
 */
#pragma once
// A view control for tests: logs every call; NewDicom hands out 1, 2, 3 ...

#include "workstation/controls/IViewerControl.h"
#include "workstation/testing/CallLog.h"

class RecordingViewerControl : public IViewerControl, public CallLog {
public:
    void SetCurrentPath(const QString& path) override { Add("SetCurrentPath", path); m_path = path; }
    // Unlogged; answers the last SetCurrentPath, empty before one.
    QString CurrentPath() const override { return m_path; }
    void SetEnableFlags(std::int32_t flags) override { Add("SetEnableFlags", flags); m_enable = flags; }
    std::int32_t EnableFlags() const override { return m_enable; }
    std::int32_t ViewType() const override { return 0; }
    // CallAPI logs all three arguments and always answers 1.
    std::int32_t CallAPI(std::int32_t message, std::int32_t wParam, std::int32_t lParam) override
    {
        Add("CallAPI", message, wParam, lParam);
        return 1;
    }
    // Pre-increment: the first call returns 1, the second 2. Handle 0 is never handed out, which
    // the 0 answers of GetIcon and GetDIB cannot be mistaken for.
    std::int32_t NewDicom() override { Add("NewDicom"); return ++m_lastHandle; }
    bool OpenDicom(std::int32_t hd) override { Add("OpenDicom", hd); return true; }
    bool CloseDicom(std::int32_t hd) override { Add("CloseDicom", hd); return true; }
    bool AddFile(std::int32_t hd, const QString& fileName, std::int32_t series) override
    {
        Add("AddFile", hd, fileName, series);
        return true;
    }
    bool ModifyObject(const QString& id, double zoom, double measure, std::int32_t width, std::int32_t centre,
                      std::int32_t status, const QString& overlay) override
    {
        Add("ModifyObject", id, zoom, measure, width, centre, status, overlay);
        return true;
    }
    bool SetIcon(const QString& id, const QString& fileName) override { Add("SetIcon", id, fileName); return true; }
    std::int32_t GetInfo(std::int32_t hd, std::int32_t index) override { Add("GetInfo", hd, index); return 0; }
    bool EvenPicture(std::int32_t flags) override { Add("EvenPicture", flags); return true; }
    // Sorting always fails here.
    bool SortImage() override { Add("SortImage"); return false; }
    QString GetUID(std::int32_t hd) override { Add("GetUID", hd); return {}; }
    std::int32_t GetDIB(std::int32_t hd) override { Add("GetDIB", hd); return 0; }
    bool SaveBitmap(std::int32_t hd, const QString& fileName) override { Add("SaveBitmap", hd, fileName); return true; }
    std::int32_t OpenFile(const QString& fileName) override { Add("OpenFile", fileName); return 0; }
    bool PrintImage(std::int32_t n) override { Add("PrintImage", n); return true; }

    QString m_path;
    // The flags start at 1, not 0, until SetEnableFlags changes them.
    std::int32_t m_enable = 1;
    // Holds the last handle given out; 0 before the first NewDicom.
    std::int32_t m_lastHandle = 0;
};
