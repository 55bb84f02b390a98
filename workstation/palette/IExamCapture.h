#pragma once
// What the exam sheet frmExam asks of the capture control Grapnel1 and of the
// main window. The capture control raises EvenParam events for the study and its
// series (routed by the main window into the sheet's Fill calls) inside EvenParam,
// GetSeries and AddSeries. UI thread only; failures are FALSE results.

#include <QtCore/QString>

#include <cstdint>

class IExamCapture {
public:
    virtual ~IExamCapture() = default;
    virtual bool EvenParam() = 0;
    virtual bool GetSeries(std::int32_t index) = 0;
    virtual bool AddSeries() = 0;
    virtual bool PassCommand(std::int32_t command, const QString& text) = 0;
    virtual bool SaveSeries(const QString& transferSyntax, const QString& description) = 0;
    virtual bool SaveStudy() = 0;
};

class IExamHost {
public:
    virtual ~IExamHost() = default;
    // SSTab1.Enabled of the main window.
    virtual void SetTabStripEnabled(bool enabled) = 0;
    // The capture thrown away as the capture control's Close event does: Clear,
    // CloseTools, back to the report tab (or the worklist), the capture tab off,
    // the image tab by the record's study UID.
    virtual void AbandonCapture() = 0;
};

// The input-method control Plinthos1 as the sheet drives it.
class IExamInputMethod {
public:
    virtual ~IExamInputMethod() = default;
    virtual bool LoadDictionary(const QString& title, const QString& words, const QString& associations) = 0;
    virtual bool AttachWindow(std::int64_t handle) = 0;
    // True when the control took the key.
    virtual bool HandleKey(std::int32_t key) = 0;
    virtual void Detach() = 0;
};
