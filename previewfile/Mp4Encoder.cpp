/*
 * Answers Open, AddFrame and Finish alike with ExportErrc::Encoder, using none of their arguments,
 * so no frame is kept and the writer stays untouched.
 */
#include "previewfile/Mp4Encoder.h"

#include "previewfile/PreviewFileWriter.h"

struct Mp4Encoder::State {};

Mp4Encoder::Mp4Encoder() = default;
Mp4Encoder::~Mp4Encoder() = default;

ExportStatus Mp4Encoder::Open(std::uint32_t, std::uint32_t, int) { return ExportErrc::Encoder; }
ExportStatus Mp4Encoder::AddFrame(const std::uint8_t*, std::size_t) { return ExportErrc::Encoder; }
ExportStatus Mp4Encoder::Finish(PreviewFileWriter&) { return ExportErrc::Encoder; }
