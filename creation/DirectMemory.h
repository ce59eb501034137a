#pragma once
#include <cstdint>

#include "creation/ImageSet.h"

class DirectViews;

// Bytes the direct engine needs for the set on `threads` threads: no less
// than the run takes at its peak, the program itself apart. With `planned`
// (the set's views, planned) its plan is used; without, one is made.
std::uint64_t DirectEngineMemory(const ImageSetState& set, unsigned threads, const DirectViews* planned = nullptr);
