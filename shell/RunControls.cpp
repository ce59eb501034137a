#include "shell/RunControls.h"

RunControls NextRunControls(const RunControls& now, const RunEvent& event)
{
    RunControls next = now;
    next.phase = NextPhase(now.phase, event);
    next.button = next.phase == RunPhase::Idle ? kButtonCreate : kButtonStop;
    if (event.kind == RunEvent::Started)
        next.closeBlocked = true;
    else if (event.kind == RunEvent::Ended)
        next.closeBlocked = false;
    return next;
}
