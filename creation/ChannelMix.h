#pragma once
#include <memory>
#include <string>
#include <vector>

#include "creation/ChannelFile.h"
#include "creation/RunContext.h"
#include "platform/Event.h"
#include "platform/Image.h"

// Blocks inflated and written to the views together: the views are then
// walked once per batch instead of once per block, in whole runs of
// neighbouring columns.
inline constexpr std::int32_t kMixBlocksPerBatch = 64;

// One view of the hologram under assembly. `image` is null when the view
// could not be created; such a view is never written to or handed on.
struct ViewEntry {
    std::unique_ptr<Image> image;
};

// The body of a channel-reader thread: reads the colour's channel file at
// `path` into its channel of every view. Always sets `done` when it ends; a
// failure sets runFailed and the event, then shows its message.
void MixChannel(const std::string& path, std::vector<ViewEntry>& views, const RunControl& run, Colour colour,
                Event& done);

// Destroys every view image and empties the list.
void DestroyViewImages(std::vector<ViewEntry>& views);
