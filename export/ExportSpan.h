#pragma once
#include <cstdint>

// The views an export covers, first to last (indices: 0 is the first of the
// file), once the request has chosen them (RunExport does). Unset: the
// export's own default, the views that show most of the picture.
struct ExportSpan {
    bool set = false;
    std::uint32_t first = 0, last = 0;
};
