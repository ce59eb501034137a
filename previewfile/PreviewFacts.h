#pragma once
#include <cstdint>
#include <string>

#include "previewfile/LitViews.h"
#include "previewfile/PreviewFile.h"

// What a preview file holds, for people: the viewer's File > Properties and
// marnox-create --info show the same facts.
struct PreviewFacts {
    std::string path;  // empty for the built-in sample
    std::uint64_t fileBytes = 0;
    bool modifiedKnown = false;
    std::int64_t modifiedSeconds = 0;  // since the epoch
    PreviewFileHeader header;
    LitRange lit;
};

// Reads the facts of the preview at `path` (its views are read once for
// the lit range). False with `problem` set when it cannot be read whole.
bool GatherPreviewFacts(const std::string& path, PreviewFacts& facts, std::string& problem);

// The hologram's size as the viewer's overlay, the web page and the proof
// sheet state it: "Width: W mm<separator>Height: H mm<separator>Holopixel
// size: S mm", each to one decimal, the sides in single precision as the
// overlay has always computed them.
std::string SizeCaption(std::uint16_t viewWidth, std::uint16_t viewHeight, double holopixelMm,
                        const char* separator);

// The facts as lines of "Name: value", each ending in a line feed; the date
// in local time.
std::string PreviewFactsText(const PreviewFacts& facts);
