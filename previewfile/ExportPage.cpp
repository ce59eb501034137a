/*
 * Ends each web page export with ExportErrc::Encoder, reading no preview bytes and leaving the
 * writer untouched.
 */
#include "previewfile/ExportPage.h"

#include "previewfile/PreviewFileWriter.h"

std::string CheckPageOptions(const PageOptions&) { return {}; }

ExportStatus ExportWebPage(const std::uint8_t*, std::size_t, PreviewFileWriter&, const PageOptions&,
                           const ExportProgress&)
{
    return ExportErrc::Encoder;
}
