#pragma once
// The workstation's module-level values, shared by the main window and its other
// forms: link titles and states, the report server's address, the logged-in user,
// the open report and study, folders the local peer announced, dialog flags. One
// instance, owned by the program and used on the UI thread only.

#include <QtCore/QString>

#include <cstdint>

struct WorkstationState {
    // Links: titles built at start-up, states 1 (not connected) until the link
    // status events set them (0 connected).
    QString LocalLinkTitle;
    QString ReportLinkTitle;
    std::int32_t LocalLinkState = 1;
    std::int32_t ReportLinkState = 1;

    // The report server, as the local peer announced it.
    QString ReportHostAddress;
    std::int32_t ReportHostPort = 0;

    // The user: name typed or chosen in the login box, the rest from the server.
    QString LoginUserName;
    QString LoginUserCode;
    QString LoginDepartment;
    QString LoginGroup;
    QString LoginDevice;  // not empty once a login succeeded
    QString LoginDateText;  // "yyyy年mm月dd日" of the last successful login

    // The open report and study.
    QString CurrentExamNo;
    QString CurrentStudyUID;
    std::int32_t LibraryReportOpen = 0;  // 1: loaded from a local report file
    QString LibraryReportPath;
    std::int32_t ReportBeingWritten = 0;  // 1 while a report is open for writing

    // Folders the local peer announced.
    QString ReportFilePrefix;
    QString CaptureImagePath;

    // Dialog flags and shared choices.
    std::int32_t SendDialogOpen = 0;
    std::int32_t ExamSheetOpen = 0;
    std::int32_t InputMethodIndex = 0;
    QString FormatModality;
    std::int32_t EvenOpterFlags = 0;
    std::int32_t menubar_flags = 0;

    // Patient list day span of the library tree; set-up mark of the record section tabs.
    QString PatientDaySpan = QStringLiteral("7");
    bool SectionTabsBuilt = false;

    // Layout parameter records: the row count waiting for its column count.
    std::int32_t PendingLayoutRows = 0;
};
