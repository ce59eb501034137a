// WebP stills through libwebp. An animation is refused: a set is one still
// per viewpoint.
#include "platform/Image.h"

#include <cerrno>

#include <webp/decode.h>

namespace imagecodec {

ImageStatus DecodeWebp(const std::uint8_t* data, std::size_t size, Image& out)
{
    // A WebP file is a RIFF container of form WEBP; libwebp would also take
    // a bare VP8 or VP8L bitstream, which no file of a set is and which the
    // header check refuses.
    static const std::uint8_t kRiff[4] = {'R', 'I', 'F', 'F'}, kWebp[4] = {'W', 'E', 'B', 'P'};
    for (std::size_t i = 0; i < 12; ++i) {
        if (i >= size)
            return ImageErrc::Truncated;
        if (i < 4 && data[i] != kRiff[i])
            return ImageErrc::Corrupt;
        if (i >= 8 && data[i] != kWebp[i - 8])
            return ImageErrc::Corrupt;
    }
    WebPBitstreamFeatures features;
    switch (WebPGetFeatures(data, size, &features)) {
    case VP8_STATUS_OK: break;
    case VP8_STATUS_NOT_ENOUGH_DATA: return ImageErrc::Truncated;
    case VP8_STATUS_UNSUPPORTED_FEATURE: return ImageErrc::Unsupported;
    case VP8_STATUS_OUT_OF_MEMORY: return {ImageErrc::OutOfMemory, ENOMEM};
    default: return ImageErrc::Corrupt;
    }
    if (features.has_animation)
        return ImageErrc::Animated;
    if (features.width <= 0 || features.height <= 0)
        return ImageErrc::Corrupt;
    const auto w = static_cast<std::uint32_t>(features.width);
    const auto h = static_cast<std::uint32_t>(features.height);
    if (!ImageSizeAcceptable(w, h))
        return ImageErrc::TooLarge;
    if (const ImageStatus made = out.Create(w, h); !made)
        return made;
    // Decoded straight into the kit's rows, flipped so that the bottom row
    // comes first as the kit stores it. Alpha is dropped, as for PNG.
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return ImageErrc::Unsupported;
    config.options.flip = 1;
    config.output.colorspace = MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out.Row(0);
    config.output.u.RGBA.stride = static_cast<int>(w * 3);
    config.output.u.RGBA.size = std::size_t{w} * h * 3;
    const VP8StatusCode decoded = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    switch (decoded) {
    case VP8_STATUS_OK: return {};
    case VP8_STATUS_NOT_ENOUGH_DATA: return ImageErrc::Truncated;
    case VP8_STATUS_OUT_OF_MEMORY: return {ImageErrc::OutOfMemory, ENOMEM};
    case VP8_STATUS_UNSUPPORTED_FEATURE: return ImageErrc::Unsupported;
    default: return ImageErrc::Corrupt;
    }
}

}  // namespace imagecodec
