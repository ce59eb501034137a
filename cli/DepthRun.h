#pragma once
// --depth and --key auto: the depth budget of a set or a preview file, and
// the shift that centres it (creation/DepthBudget.h).
#include <string>

#include "creation/ImageSet.h"
#include "export/ExportDepth.h"
#include "export/PreviewDepth.h"
#include "platform/OutputFile.h"

// The budget of a discovered set as --depth prints it (after the report),
// or "" with the reason in `error`.
std::string SetDepthText(const ImageSetState& set, std::string& error);

// --key auto: rediscovers the set with the shift that centres its range
// (FindCentredShift). False with the reason in `error`; on success `report`
// holds the new report, which names the shift.
bool ApplyAutoKey(ImageSetState& set, std::string& report, std::string& error);

// The capture check of a video set (lines, or "" when nothing is wrong).
std::string CaptureCheck(const ImageSetState& set, std::string& error);

// A name that --depth takes as a preview file.
bool LooksLikePreview(const std::string& path);

// --depth FILE.trv: the range between its stored views as --depth prints
// it, or false with the reason in `error`.
bool PreviewDepthText(const std::string& path, std::string& text, std::string& error);

// --export-depth: the depth map of a discovered set, its legend's blur at
// `holopixelMm`; false with the reason in `error`.
bool SetDepthMap(const ImageSetState& set, double holopixelMm, DepthMap& map, std::string& error);
// What a set's map must never replace: the files the set reads.
WriteTargetRules SetRules(const ImageSetState& set);
// Writes the map to `outPath` through the guarded path, under `rules`
// (which name what the map was read from); false with the reason in `error`.
bool WriteDepthMap(const DepthMap& map, WriteTargetRules rules, const std::string& outPath, bool replace,
                   std::string& error);
