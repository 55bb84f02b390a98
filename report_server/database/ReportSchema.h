#pragma once
// The tables, columns, sizes and indexes of the report database "server.mdb": the
// tables a new file is made with, and those an older file is completed with.
// Plain data; any thread.

#include "platform/records/TableDef.h"

#include <vector>

// Made when the file is created, in this order: patient_index, study, series,
// image, master_index, report_index, dict_index. An index defined here that an
// older file's table lacks is added when the file is opened.
const std::vector<platform::TableDef>& ReportTablesAtCreation();
// Added to a file that lacks them, in this order: update_0002, studykey, patient.
const std::vector<platform::TableDef>& ReportTablesAddedLater();
