/*
 * Ends each proof sheet export with ExportErrc::Encoder, reading no preview bytes and leaving the
 * writer untouched.
 */
#include "previewfile/ExportSheet.h"

#include "previewfile/PreviewFileWriter.h"

std::string CheckSheetOptions(const SheetOptions&) { return {}; }

ExportStatus ExportProofSheet(const std::uint8_t*, std::size_t, PreviewFileWriter&, const SheetOptions&,
                              const ExportProgress&)
{
    return ExportErrc::Encoder;
}
