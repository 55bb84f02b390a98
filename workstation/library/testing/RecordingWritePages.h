#pragma once
// The record item pages of tab 1 for tests: a section caption and text the test
// sets, whether its sections hold text, and how often the page "诊断报告" was
// brought to the front.

#include "workstation/library/IWritePages.h"

class RecordingWritePages : public IWritePages {
public:
    QString SectionCaption() const override { return caption; }
    QString SectionText() const override { return text; }
    void ShowReportPage() override { ++reportPageShown; }
    bool HoldsText() const override { return holdsText; }

    QString caption;
    QString text;
    int reportPageShown = 0;
    bool holdsText = false;
};
