#pragma once
#include <atomic>
#include <functional>
#include <string>

#include "cli/Options.h"

// Makes one preview per folder named in `options` (a batch when there are
// several), checking every output before any image is decoded. Prints the
// reports on standard output, progress and errors on standard error; SIGINT
// and SIGTERM stop the run under way and skip the folders not yet begun.
// Returns the exit status: 0 when every preview was written (also when a
// signal came after the last was committed), 1 when one failed, 130 or 143
// when SIGINT or SIGTERM kept one from being written.
int CreatePreviews(const CliOptions& options);

// Called on the run's thread as soon as a preview file is committed under
// its name, before the run ends (tests use it to send a signal then).
void SetPreviewWrittenHook(std::function<void()> hook);
// Called once a folder's set is discovered and its report printed, before
// its run begins (tests change the folder then).
void SetReportPrintedHook(std::function<void()> hook);

// --report: the image set report of each folder. 0 when every folder holds
// an image set, 1 otherwise.
int ReportFolders(const CliOptions& options);

// --export-depth FOLDER|VIDEO|FILE.trv OUT.png: the depth map of a set or a
// preview. 0 when it was written, 1 otherwise.
int ExportDepthFromTerminal(const CliOptions& options);

// From now on SIGINT and SIGTERM set `stop` (an export polls it); the
// process is not ended by them.
void StopOnSignals(std::atomic<bool>& stop);
// 130 or 143 once SIGINT or SIGTERM came, else 0.
int SignalExitStatus();

// Control characters (a file name may hold any) as \xNN, so that nothing
// written to a terminal can move its cursor or change its state.
std::string Printable(const std::string& text);
