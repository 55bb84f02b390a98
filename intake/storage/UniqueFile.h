#pragma once
// New files under a name made unique by a random suffix, for the files the gates
// leave to their host (received objects, records, print files): created
// exclusively with the mode every other writer gives a new file, 0666 less the
// process's umask (and a folder's default ACL), where mkstemp would give 0600
// whatever the umask. Any thread; failure is -1 with errno set.

#include <string>

// Replaces the six trailing 'X' of `pattern` with letters and digits and creates
// that file for reading and writing, exclusively and close-on-exec; the
// descriptor, or -1 (EINVAL when the pattern does not end in XXXXXX, EEXIST when
// no free name was found).
int CreateUniqueFile(std::string& pattern);

