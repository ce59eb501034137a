// OpenEXR. Its values are linear light: they become 8-bit sRGB with the
// standard transfer curve, clamped to 0..1 (NaN as 0). The C++ library
// reports failures by exceptions, all caught here: none leaves the decoder.
#include "platform/Image.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <mutex>
#include <new>
#include <vector>

#include <ImathBox.h>
#include <openexr.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>

namespace {

constexpr std::uint8_t kExrMagic[4] = {0x76, 0x2F, 0x31, 0x01};
// Rows converted at once: a band of floats, not the whole picture.
constexpr int kBandRows = 32;

// The library's own checks refuse a larger header before it allocates the
// tables a header declares.
void SetLibraryLimits()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Imf::Header::setMaxImageSize(static_cast<int>(kMaxImageSide), static_cast<int>(kMaxImageSide));
        Imf::Header::setMaxTileSize(static_cast<int>(kMaxImageSide), static_cast<int>(kMaxImageSide));
    });
}

// The file's bytes in memory; a read past the end says so before it throws.
class MemoryStream final : public Imf::IStream {
public:
    MemoryStream(const std::uint8_t* data, std::size_t size) : Imf::IStream("image"), data_(data), size_(size) {}

    bool read(char c[], int n) override
    {
        if (n < 0 || pos_ > size_ || static_cast<std::uint64_t>(n) > size_ - pos_) {
            ranOut = true;
            throw std::runtime_error("read past the end");
        }
        std::memcpy(c, data_ + pos_, static_cast<std::size_t>(n));
        pos_ += static_cast<std::uint64_t>(n);
        return pos_ < size_;
    }
    std::uint64_t tellg() override { return pos_; }
    void seekg(std::uint64_t pos) override { pos_ = pos; }
    void clear() override {}

    bool ranOut = false;

private:
    const std::uint8_t* data_;
    std::uint64_t size_;
    std::uint64_t pos_ = 0;
};

std::uint8_t LinearToSrgb(float linear)
{
    double v = linear;
    if (!(v > 0.0))  // NaN and everything up to 0
        return 0;
    if (v >= 1.0)
        return 255;
    v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(v * 255.0));
}

// `headerW` x `headerH`: the size the header reader found. A header that the
// two readers of the library understand differently is damaged.
ImageStatus DecodeExrFile(MemoryStream& stream, std::uint32_t headerW, std::uint32_t headerH, Image& out)
{
    Imf::InputFile file(stream);
    const Imath::Box2i dw = file.header().dataWindow();
    const std::int64_t w = std::int64_t{dw.max.x} - dw.min.x + 1;
    const std::int64_t h = std::int64_t{dw.max.y} - dw.min.y + 1;
    if (w <= 0 || h <= 0 || w != headerW || h != headerH)
        return ImageErrc::Corrupt;
    if (!ImageSizeAcceptable(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)))
        return ImageErrc::TooLarge;

    // Red, green and blue (a missing one reads as 0), or else grey Y; each
    // with a sample for every pixel.
    const Imf::ChannelList& channels = file.header().channels();
    const char* const kRgb[3] = {"R", "G", "B"};
    bool rgb = false;
    for (const char* name : kRgb)
        rgb = rgb || channels.findChannel(name) != nullptr;
    const bool grey = !rgb && channels.findChannel("Y") != nullptr;
    if (!rgb && !grey)
        return Unread(UnreadKind::ExrNoColour);
    for (const char* name : {"R", "G", "B", "Y"})
        if (const Imf::Channel* c = channels.findChannel(name); c != nullptr && (c->xSampling != 1 || c->ySampling != 1))
            return Unread(UnreadKind::ExrSubsampled);

    if (const ImageStatus made = out.Create(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)); !made)
        return made;
    const std::size_t rowFloats = static_cast<std::size_t>(w) * 3;
    std::vector<float> band(rowFloats * kBandRows);
    for (int y0 = dw.min.y; y0 <= dw.max.y; y0 += kBandRows) {
        const int y1 = dw.max.y - y0 < kBandRows - 1 ? dw.max.y : y0 + kBandRows - 1;
        const Imath::Box2i rows(Imath::V2i(dw.min.x, y0), Imath::V2i(dw.max.x, y1));
        Imf::FrameBuffer frame;
        for (int c = 0; c < (grey ? 1 : 3); ++c)
            frame.insert(grey ? "Y" : kRgb[c], Imf::Slice::Make(Imf::FLOAT, band.data() + c, rows, 3 * sizeof(float),
                                                                rowFloats * sizeof(float)));
        file.setFrameBuffer(frame);
        file.readPixels(y0, y1);
        for (int y = y0; y <= y1; ++y) {
            const float* from = band.data() + rowFloats * static_cast<std::size_t>(y - y0);
            // The data window's top row is the picture's top row.
            std::uint8_t* to = out.Row(static_cast<std::uint32_t>(dw.max.y - y));
            for (std::int64_t x = 0; x < w; ++x, from += 3, to += 3) {
                to[0] = LinearToSrgb(from[0]);
                to[1] = grey ? to[0] : LinearToSrgb(from[1]);
                to[2] = grey ? to[0] : LinearToSrgb(from[2]);
            }
        }
    }
    return {};
}

// The header's size through the library's C interface, which reads the
// header alone and reports by result codes.
struct HeaderSource {
    const std::uint8_t* data;  // the file in memory, or else
    int fd;                    // an open file read in place
    std::uint64_t size;
    bool ranOut = false;  // a read met the end of the file
};

std::int64_t HeaderRead(exr_const_context_t, void* user, void* buffer, std::uint64_t size, std::uint64_t offset,
                        exr_stream_error_func_ptr_t)
{
    auto* src = static_cast<HeaderSource*>(user);
    if (offset >= src->size || size > src->size - offset)
        src->ranOut = true;
    if (src->data != nullptr) {
        const std::uint64_t n = offset >= src->size ? 0 : std::min(size, src->size - offset);
        std::memcpy(buffer, src->data + offset, static_cast<std::size_t>(n));
        return static_cast<std::int64_t>(n);
    }
    std::uint64_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(src->fd, static_cast<std::uint8_t*>(buffer) + done, static_cast<std::size_t>(size - done),
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<std::uint64_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t HeaderFileSize(exr_const_context_t, void* user) { return static_cast<std::int64_t>(static_cast<HeaderSource*>(user)->size); }

void HeaderQuiet(exr_const_context_t, exr_result_t, const char*) {}

// The size of the data window, from the header alone.
ImageStatus HeaderSize(HeaderSource src, std::uint32_t& width, std::uint32_t& height)
{
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.error_handler_fn = HeaderQuiet;
    init.user_data = &src;
    init.read_fn = HeaderRead;
    init.size_fn = HeaderFileSize;
    init.flags = EXR_CONTEXT_FLAG_SILENT_HEADER_PARSE;
    exr_context_t context = nullptr;
    const exr_result_t started = exr_start_read(&context, "image", &init);
    ImageStatus status;
    exr_attr_box2i_t box{};
    if (started == EXR_ERR_SUCCESS && exr_get_data_window(context, 0, &box) == EXR_ERR_SUCCESS) {
        const std::int64_t w = std::int64_t{box.max.x} - box.min.x + 1;
        const std::int64_t h = std::int64_t{box.max.y} - box.min.y + 1;
        exr_storage_t storage = EXR_STORAGE_SCANLINE;
        if (w <= 0 || h <= 0)
            status = ImageErrc::Corrupt;
        else if (w > UINT32_MAX || h > UINT32_MAX)
            status = ImageErrc::TooLarge;
        else if (exr_get_storage(context, 0, &storage) == EXR_ERR_SUCCESS &&
                 (storage == EXR_STORAGE_DEEP_SCANLINE || storage == EXR_STORAGE_DEEP_TILED))
            status = Unread(UnreadKind::ExrDeep);  // whole, but several samples a pixel
        else {
            width = static_cast<std::uint32_t>(w);
            height = static_cast<std::uint32_t>(h);
        }
    } else {
        status = started == EXR_ERR_OUT_OF_MEMORY ? ImageStatus{ImageErrc::OutOfMemory, ENOMEM}
                 : started == EXR_ERR_READ_IO || src.ranOut ? ImageStatus{ImageErrc::Truncated}
                                                  : ImageStatus{ImageErrc::Corrupt};
    }
    exr_finish(&context);
    return status;
}

}  // namespace

namespace imagecodec {

ImageStatus DecodeExr(const std::uint8_t* data, std::size_t size, Image& out)
{
    for (std::size_t i = 0; i < 4 && i < size; ++i)
        if (data[i] != kExrMagic[i])
            return ImageErrc::Corrupt;
    if (size < 8)
        return ImageErrc::Truncated;
    // The size first, from the header alone: the library allocates tables
    // for the size a header declares before it reads any pixel.
    std::uint32_t w = 0, h = 0;
    if (const ImageStatus header = HeaderSize(HeaderSource{data, -1, size}, w, h); !header)
        return header;
    if (!ImageSizeAcceptable(w, h))
        return ImageErrc::TooLarge;
    SetLibraryLimits();
    MemoryStream stream(data, size);
    ImageStatus status;
    try {
        status = DecodeExrFile(stream, w, h, out);
    } catch (const std::bad_alloc&) {
        status = {ImageErrc::OutOfMemory, ENOMEM};
    } catch (...) {
        status = stream.ranOut ? ImageErrc::Truncated : ImageErrc::Corrupt;
    }
    if (!status)
        out.Destroy();
    return status;
}

ImageStatus ExrSize(int fd, std::uint64_t fileSize, std::uint32_t& width, std::uint32_t& height)
{
    std::uint8_t magic[4] = {};
    const ssize_t got = ::pread(fd, magic, sizeof magic, 0);
    if (got < 0)
        return {ImageErrc::Io, errno};
    for (ssize_t i = 0; i < got; ++i)
        if (magic[i] != kExrMagic[i])
            return ImageErrc::Corrupt;
    if (fileSize < 8)
        return ImageErrc::Truncated;
    return HeaderSize(HeaderSource{nullptr, fd, fileSize}, width, height);
}

}  // namespace imagecodec
