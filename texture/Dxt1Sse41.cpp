// Four tiles at once; built with -msse4.1 and called only when the CPU has it.
#include "texture/Dxt1Lanes.h"

#define DXT1_LANES 4
#include "texture/Dxt1Lanes.inc"

void dxt1lanes::EncodeSse41(const std::uint8_t* tiles, std::uint8_t* blocks)
{
    EncodeLanes(tiles, blocks);
}
