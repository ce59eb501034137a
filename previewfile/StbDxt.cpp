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
