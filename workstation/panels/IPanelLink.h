#pragma once
// How the panels send on the message link: by link title, a text, 32-bit or double
// payload (Corvina's SaveCommand, SaveDataForLong, SaveDataForDouble).
// CorvinaPanelLink sends through the message-link control; tests record. UI thread
// only; false when the message cannot be queued (a lost link ends the program
// elsewhere).

#include <QtCore/QString>

#include <cstdint>

class IPanelLink {
public:
    virtual ~IPanelLink() = default;
    virtual bool SendText(const QString& title, std::int32_t command, const QString& text) = 0;
    virtual bool SendLong(const QString& title, std::int32_t command, std::int32_t value) = 0;
    virtual bool SendDouble(const QString& title, std::int32_t command, double value) = 0;
};
