/*
 * Gives the text for a run's step and works out the next controls from the present ones and one
 * event.
 */
#include "shell/RunControls.h"

const char* StatusText(RunStep step)
{
    switch (step) {
    case RunStep::Begin: return kStatusSwapping;
    case RunStep::Loading: return kStatusLoading;
    case RunStep::Pixelswap: return kStatusPixelswap;
    case RunStep::Mixing: return kStatusMixing;
    case RunStep::Saving: return kStatusSaving;
    }
    return kStatusSwapping;
}

RunControls NextRunControls(const RunControls& now, const RunEvent& event)
{
    RunControls next = now;
    next.phase = NextPhase(now.phase, event);
    next.button = next.phase == RunPhase::Idle ? kButtonCreate : kButtonStop;
    // Other events keep the copied value, so a block set by Started lasts until Ended.
    if (event.kind == RunEvent::Started)
        next.closeBlocked = true;
    else if (event.kind == RunEvent::Ended)
        next.closeBlocked = false;
    return next;
}
