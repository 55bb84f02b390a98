#pragma once
// UIDs that the print server makes for film sessions, film boxes, image boxes and
// print jobs: "2.245.3.<seconds>.<process>.<counter>.2", the seconds at which the
// first UID was made, the process id and a counter shared by every association
// (atomic: each number is given once). Any thread.

#include <string>

std::string NewPrintUid();
