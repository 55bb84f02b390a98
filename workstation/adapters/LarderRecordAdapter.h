#pragma once
// The record control Larder1 behind the workstation's IRecordControl: every call
// goes to the real control, and its events (ItemListed, ValueShown,
// ValueAssigned) go to the report desk's IRecordEvents, inside the call that
// raised them. Owns nothing; the control and the sink outlive it. UI thread only.

#include "workstation/controls/IRecordControl.h"

#include "platform/automation/EventSource.h"

class ILarderCtrl;
class IRecordEvents;

class LarderRecordAdapter : public IRecordControl {
public:
    explicit LarderRecordAdapter(ILarderCtrl& control);
    ~LarderRecordAdapter() override;
    LarderRecordAdapter(const LarderRecordAdapter&) = delete;
    LarderRecordAdapter& operator=(const LarderRecordAdapter&) = delete;

    // Events go to sink from now on (null drops them).
    void SetEvents(IRecordEvents* sink) { m_sink = sink; }

    void Reset() override;
    bool LoadTemplate(const QString& path) override;
    std::int32_t ItemIndex(const QString& name) override;
    void SetItemValue(std::int32_t index, std::int32_t n, const QString& value) override;
    void ShowItem(std::int32_t index) override;
    QString GetValue(const QString& name, std::int32_t n) override;
    void SetField(std::int32_t n, const QString& value) override;
    void EnumItems(std::int32_t kind) override;
    bool SaveRecord(const QString& path) override;
    bool LoadRecord(const QString& path) override;
    bool SaveLibraryEntry(const QString& path, std::int32_t flags) override;
    bool LoadLibraryEntry(const QString& path) override;
    bool AddFolder(const QString& parent, const QString& name) override;
    bool DeletePath(const QString& path) override;

private:
    ILarderCtrl& m_control;
    IRecordEvents* m_sink = nullptr;
    platform::SinkCookie m_cookie = 0;
};
