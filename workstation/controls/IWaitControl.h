#pragma once
// The animated wait control Waiting: two calls without arguments that start and
// stop its animation. UI thread only; never fails.

class IWaitControl {
public:
    virtual ~IWaitControl() = default;
    virtual void StartWait() = 0;
    virtual void StopWait() = 0;
};
