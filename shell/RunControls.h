#pragma once
// What the Create Preview dialog shows of a run, worked out without any
// window.
#include "creation/RunContext.h"

// The main window's closeBlocked flag: while set, its Close command is ignored.
class CloseBlockSink {
public:
    virtual ~CloseBlockSink() = default;
    virtual void SetCloseBlocked(bool blocked) = 0;
};

// The status line's texts of a run: one for each step, and the idle one.
inline constexpr const char* kStatusSwapping = "Swapping RGB data.";
inline constexpr const char* kStatusLoading = "Loading Image data.";
inline constexpr const char* kStatusPixelswap = "Begin pixelswap.";
inline constexpr const char* kStatusMixing = "Mixing RGB data.";
inline constexpr const char* kStatusSaving = "Saving preview file.";
inline constexpr const char* kStatusReady = "Ready.";

const char* StatusText(RunStep step);

// The Create Preview button's labels: it starts a run when idle and asks the
// run to stop otherwise.
inline constexpr const char* kButtonStop = "Stop";
inline constexpr const char* kButtonCreate = "Create Preview";

// What the Create Preview dialog shows of a run: its phase, the button's
// label, and whether the main window's close is blocked (from the moment the
// run has found its image set until it has ended).
struct RunControls {
    RunPhase phase = RunPhase::Idle;
    const char* button = kButtonCreate;
    bool closeBlocked = false;
};
RunControls NextRunControls(const RunControls& now, const RunEvent& event);
