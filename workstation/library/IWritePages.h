#pragma once
// The record item pages of tab 1 as the library needs them: the caption of the
// section tab shown (SSTab3) and its text (Text1), and bringing the page
// "诊断报告" to the front so that a section shown from the record lands there;
// whether the sections hold text a standard report would replace.
// UI thread only.

#include <QtCore/QString>

class IWritePages {
public:
    virtual ~IWritePages() = default;
    virtual QString SectionCaption() const = 0;
    virtual QString SectionText() const = 0;
    virtual void ShowReportPage() = 0;
    virtual bool HoldsText() const = 0;
};
