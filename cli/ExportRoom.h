#pragma once
#include "cli/Options.h"

// --export-room: the room drawn without a display into OUT.png or OUT.mp4.
// Returns the exit status (its reason on standard error).
int ExportRoomFromTerminal(const CliOptions& options);
