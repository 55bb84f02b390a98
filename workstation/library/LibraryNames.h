#pragma once
// Names the user types for library folders, templates, standard reports and report
// formats: one plain file name that may take the file's extension ("N.dat",
// "N.rep") and stays in the folder it is joined to. Pure functions, any thread.

#include <QtCore/QString>

namespace library_names {

// True for a name that is not empty, holds no "\", "/", ":", "..", no control
// character, and with the longest extension the library uses is one file name.
bool IsSafeName(const QString& name);

// The message shown when a typed name is refused.
QString UnsafeNameMessage(const QString& name);

// "a\\b\\c" -> "a/b/c": a tree key as a path below the data folder.
QString KeyPath(const QString& key);

}  // namespace library_names
