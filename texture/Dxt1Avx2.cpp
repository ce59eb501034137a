// Eight tiles at once; built with -mavx2 and called only when the CPU has it.
#include "texture/Dxt1Lanes.h"

#define DXT1_LANES 8
#include "texture/Dxt1Lanes.inc"

void dxt1lanes::EncodeAvx2(const std::uint8_t* tiles, std::uint8_t* blocks)
{
    EncodeLanes(tiles, blocks);
}
