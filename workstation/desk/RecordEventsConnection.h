#pragma once
// The record control's events handed to an IRecordEvents while this object lives:
// ItemListed, ValueShown and ValueAssigned, each inside the record call that
// raised it. Connects on construction and disconnects on destruction; owns
// nothing, the control and the sink outlive it. UI thread only.

#include "platform/automation/EventSource.h"

class ILarderCtrl;
class IRecordEvents;

class RecordEventsConnection {
public:
    RecordEventsConnection(ILarderCtrl& control, IRecordEvents& sink);
    ~RecordEventsConnection();
    RecordEventsConnection(const RecordEventsConnection&) = delete;
    RecordEventsConnection& operator=(const RecordEventsConnection&) = delete;

private:
    ILarderCtrl& m_control;
    platform::SinkCookie m_cookie = 0;
};
