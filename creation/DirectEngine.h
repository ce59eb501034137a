#pragma once
// The direct engine's run: the images loaded and prepared on every core into
// the planned views, then the stored views written.
#include <string>
#include <vector>

#include "creation/ImageSet.h"
#include "creation/RunContext.h"

class DirectViews;
class PreviewFileWriter;

// The direct engine's share of a run, after discovery, the checks and the
// opening of `writer`, with `views` planned (Plan) for the set: loading and
// preparing the images on `threads` threads (with the straddling block
// columns of the views made as the images they need come in, and each
// stored view copied together and written at its place in the file as soon
// as what it takes is made), then the header and the commit.
// Reports its failures; true when the preview file is in place. On false the
// caller removes the temporary file.
bool RunDirectEngine(const ImageSetState& set, unsigned threads, const RunControl& run, PreviewFileWriter& writer,
                     DirectViews& views);

// The work of RunDirectEngine before the header: every image of `paths`
// decoded and prepared into the planned `views` on `threads` threads, with
// the straddling block columns made, and with a `writer` whose blobs are
// placed (PlaceBlobs) every stored view written (the saving bar counts
// them). False when the run ends here (a failure has been reported, or
// Stop); throws std::bad_alloc.
bool PrepareImages(const ImageSetState& set, const RunControl& run, DirectViews& views,
                   const std::vector<std::string>& paths, unsigned threads, PreviewFileWriter* writer = nullptr);
