// What quib index and quib search share: the collection of a directory named on the command
// line, and its words table brought in step with a progress line.
#pragma once

#include <string>

#include "catalog/collection.h"
#include "search/index.h"
#include "tools/exit_code.h"

namespace tools {

// Opens the collection in host directory `dir` and its words table, and refreshes the table,
// showing a progress line on standard error for long work unless `quiet`.  A notice (a cache
// that cannot be written) goes to standard error as "quib COMMAND: notice" unless `quiet`.
// kGoOn, or `failCode` after reporting what failed.
Ending OpenWords(const char* command, const std::string& dir, bool quiet, ExitCode failCode,
                 catalog::Collection& collection, search::Index& index,
                 search::RefreshSummary& summary);

}  // namespace tools
