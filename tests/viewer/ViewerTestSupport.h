#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Sinks.h"

namespace viewertest {

// A DXT1 TextureBlob of w x h whose every block has the colours
// (seed, seed + 1) and index pattern `seed`, so that blobs tell apart.
std::vector<std::uint8_t> MakeBlob(std::uint16_t w, std::uint16_t h, std::uint8_t seed);
// A DXT1 TextureBlob of w x h in one flat colour given as RGB 5:6:5.
std::vector<std::uint8_t> MakeFlatBlob(std::uint16_t w, std::uint16_t h, std::uint16_t rgb565);

// A preview file image: header and `viewCount` blobs of tw x th.
std::vector<std::uint8_t> MakePreviewBytes(std::uint16_t viewCount, std::uint16_t viewWidth, std::uint16_t viewHeight,
                                           std::uint16_t tw, std::uint16_t th);

class RecordingMessageSink final : public MessageSink {
public:
    void ShowMessage(const std::string& text) override
    {
        std::lock_guard lock(mutex);
        messages.push_back(text);
    }
    std::vector<std::string> Messages()
    {
        std::lock_guard lock(mutex);
        return messages;
    }
    std::mutex mutex;
    std::vector<std::string> messages;
};

}  // namespace viewertest
