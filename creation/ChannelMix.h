#pragma once
#include <cstdint>

#include "creation/CreationRun.h"
#include "creation/Geometry.h"

// The body of a channel-reader thread: reads the colour's channel file at
// `path` into its channel of every view. Always sets `done` when it ends; a
// failure sets runFailed and the event, then shows its message.
void MixChannel(const std::string& path, std::vector<ViewEntry>& views, const RunControl& run, Colour colour,
                Event& done);

// Destroys every view image and empties the list.
void DestroyViewImages(CreationRunState& state);
