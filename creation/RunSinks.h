#pragma once
// Calls into the run's sinks that tolerate missing ones; internal to creation.
#include <string>

#include "creation/CreationRun.h"
#include "platform/Sinks.h"

namespace creation_detail {

inline void SetText(TextSink* sink, const std::string& text)
{
    if (sink != nullptr)
        sink->SetText(text);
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

// Progress bar 0..3 (controls 1005..1008); a sink that drops everything when
// the caller gave none.
ProgressSink& ProgressBar(const CreationSinks& sinks, int bar);

inline int ColourIndex(Colour colour) { return static_cast<int>(colour); }

// printf-style formatting into a string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace creation_detail
