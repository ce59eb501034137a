#pragma once
#include <cstdint>

#include "creation/CreationRun.h"
#include "creation/Geometry.h"

// The body of a channel-reader thread: reads the colour's channel file into
// its channel of every view. Always sets the colour's mixDone event when it
// ends; a failure sets runFailed and the event, then shows its message.
void MixChannel(CreationRunState& state, const CreationSinks& sinks, Colour colour);

// Destroys every view image and empties the list.
void DestroyViewImages(CreationRunState& state);
