// Request bodies above PostDataThreshold, spooled to "\WebTemp\" as they
// arrive ("Recving_" + number + ".Varne", renamed "Done_" + number +
// ".Varne" when complete).
#pragma once
#include <cstdint>

#include "common/text.h"
#include "connection/connection_context.h"

// A number for a new record's spool files, from a process-wide counter: no
// two records of this process ever share one.
int64_t NewSpoolNumber();

// The spool file's full name: the program directory, "\WebTemp\", the
// prefix ("Recving_" or "Done_"), the number and ".Varne".
Text SpoolFilePath(int64_t spoolNumber, const char* prefix);
// The complete body's name as plug-ins get it: the program directory with
// "/" separators, "/WebTemp/Done_", the number and ".Varne".
Text SpoolFileNameForPlugins(int64_t spoolNumber);

// Phase 0 creates the file (emptied when one of that name is left over) and
// appends the bytes, 1 appends them, 2 closes the file and gives it its
// Done_ name, replacing a stale one. Does nothing unless the record's body
// goes to a file. A failure marks the record (spoolFailed): the request is
// then answered with the 500 page instead of handing a short body on, and
// the bytes that follow are only counted.
void SpoolBody(ConnectionContext& context, int phase, const Bytes& bytes);
// Closes the record's spool file, when open, and deletes both of its names.
void ReleaseSpoolFiles(ConnectionContext& context);

// "\WebTemp" below the program directory.
Text TempFolder();
// Deletes the files that an earlier worker left in that folder when it ended
// without closing its connections: those named "Recving_", "Done_" or
// "Sending_", a decimal number and ".Varne", last written before `startedAt`
// (a file time; this worker's own files are newer). Nothing else is touched.
void RemoveLeftoverTempFiles(uint64_t startedAt);
