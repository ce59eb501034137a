#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ImageError.h"
#include "platform/ImageFormat.h"

// Decoding an image row by row, for callers that turn rows into something
// smaller at once and never need the whole picture in memory.
class ImageRowSink {
public:
    virtual ~ImageRowSink() = default;
    // The size, before any row. False when the rows are not wanted; the file
    // is still decoded to its end, so that it fails exactly as a load would.
    virtual bool Begin(std::uint32_t width, std::uint32_t height) noexcept = 0;
    // Where the next row goes (width * 3 bytes), then that it is there. Rows
    // come top row first, 3 bytes a pixel (red, green, blue).
    virtual std::uint8_t* NextRow() noexcept = 0;
    virtual void RowDone() noexcept = 0;
};

// Decodes the file as Image::Load does (the same pixels, the same files
// refused), handing its rows to `sink` as they are decoded; JPEG is never
// held whole. `buffer` holds the file's bytes and keeps its memory for the
// next call. Success when every row was decoded and the file is sound; the
// sink may have had rows of a file that then fails.
ImageStatus LoadImageRows(const std::string& path, ImageFormat format, ImageRowSink& sink,
                          std::vector<std::uint8_t>& buffer);

namespace imagecodec {
ImageStatus DecodeJpegRows(const std::uint8_t* data, std::size_t size, ImageRowSink& sink);
// True when decoding the JPEG file holds every coefficient of the image at
// once (progressive, or its colours in separate scans); false for a file
// decoded a row group at a time, and for one that cannot be read.
bool JpegBuffersWholeImage(const std::string& path);
}  // namespace imagecodec
