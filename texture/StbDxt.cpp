// The one translation unit that holds the stb DXT compressor. Its tables are
// static constants in this version, so no first-use preparation can race.
#include <string.h>  // the implementation uses memcpy without including it

#define STB_DXT_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb_dxt.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "texture/Dxt1Tables.h"

// The reference's own tables, shared with the lane-parallel encoder so that
// both quantise through the very same constants.
namespace dxt1tables {
const unsigned char (*const kOMatch5)[2] = stb__OMatch5;
const unsigned char (*const kOMatch6)[2] = stb__OMatch6;
const float* const kMidpoints5 = stb__midpoints5;
const float* const kMidpoints6 = stb__midpoints6;
}  // namespace dxt1tables
