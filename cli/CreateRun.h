#pragma once
#include <string>

#include "creation/CreationRun.h"

// Runs a whole preview creation on the image set in `folder` (ending in its
// separator) and writes `output`, or the suggested name in the current
// folder when it is empty. Prints the image set report on standard output,
// the status, progress and messages on standard error; Ctrl+C stops the run.
// Returns 0 only when the preview file was written.
int CreatePreview(const std::string& folder, const std::string& output,
                  CreationEngine engine = CreationEngine::Direct);
