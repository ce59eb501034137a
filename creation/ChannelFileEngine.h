#pragma once
// The channel-file engine: the reference way from an image set to the
// preview file, through the temporary channel files red.hpd, green.hpd and
// blue.hpd in the image folder.
#include <cstdint>

#include "creation/ImageSet.h"
#include "creation/RunContext.h"
#include "texture/TextureBlob.h"

class PreviewFileWriter;

// The channel-file engine's share of a run, after discovery, the checks and
// the opening of `writer`: takes the folder's lock, loads every image into
// colour planes, swaps them into the three channel files, mixes those into
// 1280 views and saves them through `writer` (`textureHeader` stamps each
// texture). Reports its failures (setting runFailed), removes its channel
// files and, when it did not commit, the writer's temporary file.
void RunChannelFileEngine(const ImageSetState& set, const RunControl& run, PreviewFileWriter& writer,
                          TextureHeaderTemplate& textureHeader, const RunHooks& hooks);

// Bytes the engine needs at its peak for a set whose geometry is computed.
std::uint64_t ChannelFileEngineMemory(const ImageSetState& set);
