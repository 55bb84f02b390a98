#pragma once
// The record item pages of tab 1 for tests: a section caption and text the test
// sets, and how often the page "诊断报告" was brought to the front.

#include "workstation/library/IWritePages.h"

class RecordingWritePages : public IWritePages {
public:
    QString SectionCaption() const override { return caption; }
    QString SectionText() const override { return text; }
    void ShowReportPage() override { ++reportPageShown; }

    QString caption;
    QString text;
    int reportPageShown = 0;
};
