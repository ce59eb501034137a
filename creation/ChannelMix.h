#pragma once
#include <cstdint>

#include "creation/CreationRun.h"

// First views of the strips of the blocks of a channel file, by the even
// rule: P starts at (1280 - W) - 1 and drops by (1280 - W) / C per block in
// double precision; a block's strip starts at view RoundHalfUp(P).
class BlockOffsets {
public:
    BlockOffsets(std::int32_t columns, std::int32_t stripWidth);
    // The offset of the next block.
    std::int32_t Next();

private:
    double step_;
    double p_;
};

// The body of a channel-reader thread: reads the colour's channel file into
// its channel of every view. Always sets the colour's mixDone event when it
// ends; a failure sets runFailed and the event, then shows its message.
void MixChannel(CreationRunState& state, const CreationSinks& sinks, Colour colour);

// Destroys every view image and empties the list.
void DestroyViewImages(CreationRunState& state);
