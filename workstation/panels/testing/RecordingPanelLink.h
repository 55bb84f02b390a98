/*
 * Each send logs its title, command and value under the name Text, Long or Double and returns
 * true, so code under test never sees a failed send.
 */
#pragma once
// A panel link for tests: logs "Text(title,command,text)", "Long(...)", "Double(...)".

#include "workstation/panels/IPanelLink.h"
#include "workstation/testing/CallLog.h"

class RecordingPanelLink : public IPanelLink, public CallLog {
public:
    bool SendText(const QString& title, std::int32_t command, const QString& text) override
    {
        Add("Text", title, command, text);
        return true;
    }
    bool SendLong(const QString& title, std::int32_t command, std::int32_t value) override
    {
        Add("Long", title, command, value);
        return true;
    }
    bool SendDouble(const QString& title, std::int32_t command, double value) override
    {
        Add("Double", title, command, value);
        return true;
    }
};
