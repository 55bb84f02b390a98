#pragma once
// Handlers the main window's logic calls for work that other panels of the
// workstation do (worklist and library tree, report saving, tool palette, layout
// chooser). Each is optional: an empty one does nothing. UI thread only.

#include <QtCore/QString>

#include <cstdint>
#include <functional>

struct WorkstationHooks {
    // The day's worklist for the login date.
    std::function<void(const QString& date)> requestWorklist;
    // Rows of the worklist (report link, 2546-2549) and of the library tree (local
    // link, 3200-3202, 3249, 3300-3305, 3349).
    std::function<void(std::int32_t command, const QString& text)> worklistRow;
    std::function<void(std::int32_t command, const QString& text)> libraryRow;
    // The record item pages of tab 0.
    std::function<void()> refreshFieldPage;
    // A worklist examination's record has arrived whole, before its pages are shown
    // (the desk offers a recovery copy of its report there).
    std::function<void()> examRecordArrived;
    // The text of the open section (Text1) into its record item, so that a copy of
    // the record holds what was typed.
    std::function<void()> storeSectionText;
    // The report index block to the local peer; the peer's "1" for it.
    std::function<void()> sendReportIndexBlock;
    std::function<void()> reportIndexStored;
    // The tool palette's SetupButtonStatus(view control, flags).
    std::function<void(std::int32_t flags)> setupButtonStatus;
    // The layout chooser's Add(rows, columns); the palette's preset lists (1320-1322).
    std::function<void(std::int32_t rows, std::int32_t columns)> addLayout;
    std::function<void(std::int32_t command, const QString& text)> addPreset;
    // Closing the window: unload the tool palette and the exam sheet when loaded.
    std::function<void()> unloadPalette;
    std::function<void()> unloadExamSheet;
};
