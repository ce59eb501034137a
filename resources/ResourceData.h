#pragma once
// Symbols that bracket the embedded resource bytes (defined in assembler by
// the generated ResourceData.cpp).
#include <cstdint>

#define MARNOX_DECLARE_RESOURCE(symbol)                                                  \
    extern "C" __attribute__((visibility("hidden"))) const std::uint8_t symbol##_begin[]; \
    extern "C" __attribute__((visibility("hidden"))) const std::uint8_t symbol##_end[]

MARNOX_DECLARE_RESOURCE(marnox_res_311);
MARNOX_DECLARE_RESOURCE(marnox_res_312);
MARNOX_DECLARE_RESOURCE(marnox_res_313);
MARNOX_DECLARE_RESOURCE(marnox_res_315);
MARNOX_DECLARE_RESOURCE(marnox_res_316);
MARNOX_DECLARE_RESOURCE(marnox_res_128);
MARNOX_DECLARE_RESOURCE(marnox_res_128_16);
MARNOX_DECLARE_RESOURCE(marnox_res_128_32);
MARNOX_DECLARE_RESOURCE(marnox_res_128_48);
