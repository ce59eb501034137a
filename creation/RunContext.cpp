/*
 * Turns the steps a run announces and the events it meets into its phase, as pure functions that
 * keep no state.
 */
#include "creation/RunContext.h"

RunPhase PhaseOf(RunStep step)
{
    switch (step) {
    case RunStep::Begin:
    case RunStep::Loading: return RunPhase::Loading;
    case RunStep::Pixelswap: return RunPhase::Swapping;
    case RunStep::Mixing: return RunPhase::Mixing;
    case RunStep::Saving: return RunPhase::Saving;
    }
    // Reached only by a value outside the enumerators.
    return RunPhase::Loading;
}

RunPhase NextPhase(RunPhase phase, const RunEvent& event)
{
    switch (event.kind) {
    case RunEvent::StartRequested: return phase == RunPhase::Idle ? RunPhase::Loading : phase;
    case RunEvent::Started: return phase;
    case RunEvent::StageChanged:
        // Steps still announced after a stop request leave the phase at Stopping.
        return phase == RunPhase::Idle || phase == RunPhase::Stopping ? phase : PhaseOf(event.step);
    case RunEvent::StopRequested: return phase == RunPhase::Idle ? phase : RunPhase::Stopping;
    case RunEvent::Ended: return RunPhase::Idle;
    }
    return phase;
}
