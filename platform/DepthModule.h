#pragma once
// The depth module (depth.so): OpenCV's dense optical flow behind one call,
// so that only a process that measures the motion between views loads it.
// Both sides are built together; the table's version guards against a
// module of another build.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Module.h"

inline constexpr ModuleInfo kDepthModule{"depth", "depth budgets and capture checks", 1};

// The motion from one picture to another at every pixel of the measured
// size, in pixels of the pictures as given (x to the right, y down).
// `valid` is 0 where nothing can be told: too little detail across the
// row (a flat area, or an edge that runs along the motion), or a motion
// that measured back from the second picture does not return (an
// occlusion).
struct DepthMotion {
    std::uint32_t width = 0;  // the measured size: the pictures' divided by `reduce`
    std::uint32_t height = 0;
    std::vector<float> dx;
    std::vector<float> dy;
    std::vector<std::uint8_t> valid;
};

struct DepthModuleTable {
    ModuleHeader header;
    // Grey pictures `width` x `height`, top row first, both of one size;
    // measured at 1/`reduce` of that size. False with the reason in
    // `problem` when the library fails.
    bool (*measure)(const std::uint8_t* first, const std::uint8_t* second, std::uint32_t width,
                    std::uint32_t height, std::uint32_t reduce, DepthMotion& out, std::string& problem);
};

// The loaded module, or nullptr with the reason in `problem`.
const DepthModuleTable* LoadDepthModule(std::string& problem);
