#pragma once
// Sinks of a creation run that record what the run shows, safe to call from
// the run's several threads, with hooks that let a test act at a given stage.
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "creation/CreationRun.h"
#include "creation/RunController.h"
#include "platform/Sinks.h"
#include "tests/support/TestSupport.h"

namespace testsupport {

class LockedTextSink final : public TextSink {
public:
    void SetText(const std::string& text) override
    {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            texts_.push_back(text);
            hook = onText;
        }
        if (hook)
            hook(text);
    }
    std::vector<std::string> Texts() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }
    std::function<void(const std::string&)> onText;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

// Records "range H" and "pos P" in the order received.
class LockedProgressSink final : public ProgressSink {
public:
    void SetRange(int low, int high) override { Add("range " + std::to_string(low) + ".." + std::to_string(high)); }
    void SetPos(int pos) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pos_ = pos;
        }
        Add("pos " + std::to_string(pos));
        if (onPos)
            onPos(pos);
    }
    void Advance() override
    {
        int pos = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pos = ++pos_;
            calls_.push_back("pos " + std::to_string(pos));
        }
        if (onPos)
            onPos(pos);
    }
    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::function<void(int)> onPos;

private:
    void Add(std::string call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    int pos_ = 0;
};

class LockedMessageSink final : public MessageSink {
public:
    void ShowMessage(const std::string& text) override { ShowMessageWithDetail(text, {}); }
    void ShowMessageWithDetail(const std::string& text, const std::string& detail) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(text);
        details_.push_back(detail);
    }
    std::vector<std::string> Messages() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    // The detail under each message; empty for a message without one.
    std::vector<std::string> Details() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return details_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    std::vector<std::string> details_;
};

// What the recorder writes down for each step of a run and for its end.
inline constexpr const char* kStepBegin = "begin";
inline constexpr const char* kStepLoading = "loading";
inline constexpr const char* kStepPixelswap = "pixelswap";
inline constexpr const char* kStepMixing = "mixing";
inline constexpr const char* kStepSaving = "saving";
inline constexpr const char* kStepEnd = "end";

inline const char* StepName(RunStep step)
{
    switch (step) {
    case RunStep::Begin: return kStepBegin;
    case RunStep::Loading: return kStepLoading;
    case RunStep::Pixelswap: return kStepPixelswap;
    case RunStep::Mixing: return kStepMixing;
    case RunStep::Saving: return kStepSaving;
    }
    return "";
}

// The run's events: its steps and its end go to `steps` by those names;
// `calls` keeps "started" and "ended" (the moments the main
// window's close is blocked and freed), `outcomes` how each run ended. The
// run tells them from its own thread only.
class RecordingRunEvents final : public RunEvents {
public:
    explicit RecordingRunEvents(LockedTextSink& steps) : steps_(steps) {}
    void RunStarted() override { calls.push_back("started"); }
    void StageChanged(RunStep step) override { steps_.SetText(StepName(step)); }
    void RunEnded(RunOutcome outcome, const std::string& reason) override
    {
        steps_.SetText(kStepEnd);
        calls.push_back("ended");
        outcomes.push_back(outcome);
        reasons.push_back(reason);
    }
    std::vector<std::string> calls;
    std::vector<RunOutcome> outcomes;
    std::vector<std::string> reasons;

private:
    LockedTextSink& steps_;
};

class CountingPreviewReady final : public PreviewReadySink {
public:
    void PreviewReady() override { ++calls; }
    int calls = 0;
};

struct RunRecorder {
    LockedTextSink steps, info;
    RecordingRunEvents events{steps};
    NullImageSink preview;
    LockedProgressSink progress[4];
    LockedMessageSink messages;
    CountingPreviewReady previewReady;

    CreationSinks Sinks()
    {
        CreationSinks s;
        s.events = &events;
        s.info = &info;
        s.imagePreview = &preview;
        for (int i = 0; i < 4; ++i)
            s.progress[static_cast<std::size_t>(i)] = &progress[i];
        s.message = &messages;
        s.previewReady = &previewReady;
        return s;
    }
};

// count PNG images of w x h named view1.png.. in the folder; image n has seed
// n * 20, so every pixel tells which image it came from.
inline void WriteImageSet(const TempDir& dir, int count, std::uint32_t w, std::uint32_t h)
{
    for (int n = 1; n <= count; ++n)
        EXPECT_TRUE(MakeTestImage(w, h, static_cast<std::uint8_t>(n * 20))
                        .Save(dir.File("view" + std::to_string(n) + ".png"), ImageFormat::PNG));
}

}  // namespace testsupport
