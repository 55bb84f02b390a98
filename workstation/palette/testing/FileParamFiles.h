#pragma once
// The message link's parameter reading for tests: EvenParam(path, 0) reads the
// file with the link's own reader and hands each record to `onRecord` (as the main
// window's EvenParam handler receives them); flags 1 deletes the file. Logs calls.

#include "workstation/palette/IParamFiles.h"
#include "workstation/testing/CallLog.h"

#include "message_link/ParamFile.h"
#include "platform/text/GbkCodec.h"

#include <filesystem>
#include <functional>

class FileParamFiles : public IParamFiles, public CallLog {
public:
    bool EvenParam(const QString& path, std::int32_t flags) override
    {
        Add("EvenParam", path, flags);
        if (flags == 1) {
            std::error_code ec;
            std::filesystem::remove(path.toStdString(), ec);
            return true;
        }
        param_file::ReadRecords(path.toStdString(), [this](const param_file::ParamRecord& r) {
            if (onRecord)
                onRecord(r.command, platform::GbkToQString(r.text).value_or(QString()), r.longValue);
        });
        return true;
    }
    std::function<void(std::int32_t command, const QString& text, std::int32_t value)> onRecord;
};
