#pragma once
// A library face for tests: logs the calls and keeps the title, the scroll bar and
// the last menu shown.

#include "workstation/library/ILibraryView.h"
#include "workstation/testing/CallLog.h"

#include <optional>

class RecordingLibraryView : public ILibraryView, public CallLog {
public:
    void TreeChanged() override { ++treeChanges; }
    void SetTitle(const QString& text) override { title = text; }
    void SetScrollBar(std::int32_t max, std::int32_t position) override
    {
        maximum = max;
        value = position;
        Add("SetScrollBar", max, position);
    }
    void ShowMenu(const LibraryMenu& shown) override { menu = shown; }
    void OpenNameDialog(int operType) override { Add("OpenNameDialog", operType); }

    int treeChanges = 0;
    QString title;
    std::int32_t maximum = -1;
    std::int32_t value = -1;
    std::optional<LibraryMenu> menu;
};
