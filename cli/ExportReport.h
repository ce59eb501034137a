#pragma once
#include "cli/Options.h"
#include "export/ExportRequest.h"

// Runs an export from the terminal as a creation run reports: on a terminal
// a bar on standard error with the time left, otherwise a line as it begins
// and as it ends; the path written on standard output; a failure on
// standard error. `quiet` (-q) leaves errors only. Returns the exit status.
int RunTerminalExport(const ExportRequest& request, bool quiet);

// --views A-B and --all-views as a request takes them.
RangeChoice ExportRange(const CliOptions& options);
