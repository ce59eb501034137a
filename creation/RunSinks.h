#pragma once
// Calls into the run's sinks that tolerate missing ones; internal to creation.
#include <string>

#include "creation/RunContext.h"
#include "platform/Sinks.h"

class PreviewFileWriter;

namespace creation_detail {

inline constexpr const char* kDeleteText = "Failed to delete Preview File. Error code: %d";

// Removes the writer's temporary file; when that fails, says so with which
// file and why.
void AbortWriter(PreviewFileWriter& writer, const CreationSinks& sinks);

inline void SetText(TextSink* sink, const std::string& text)
{
    if (sink != nullptr)
        sink->SetText(text);
}

inline void Stage(const CreationSinks& sinks, RunStep step)
{
    if (sinks.events != nullptr)
        sinks.events->StageChanged(step);
}

inline void ShowMessage(const CreationSinks& sinks, const std::string& text)
{
    if (sinks.message != nullptr)
        sinks.message->ShowMessage(text);
}

// The message with which file and why under it.
inline void ShowMessage(const CreationSinks& sinks, const std::string& text, const std::string& detail)
{
    if (sinks.message != nullptr)
        sinks.message->ShowMessageWithDetail(text, detail);
}

// Progress bar 0..3 (red, green, blue, saving); a sink that drops everything when
// the caller gave none.
ProgressSink& ProgressBar(const CreationSinks& sinks, int bar);

// printf-style formatting into a string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace creation_detail
