/*
 * Ends each sweep video export with ExportErrc::Encoder, reading no preview bytes and leaving the
 * writer untouched.
 */
#include "previewfile/ExportVideo.h"

#include "previewfile/PreviewFileWriter.h"

std::string CheckVideoOptions(const VideoOptions&) { return {}; }

ExportStatus ExportSweepVideo(const std::uint8_t*, std::size_t, PreviewFileWriter&, const VideoOptions&,
                              const ExportProgress&)
{
    return ExportErrc::Encoder;
}
