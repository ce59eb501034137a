#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Image.h"
#include "platform/Sinks.h"
#include "previewfile/PreviewFile.h"
#include "tests/support/TestSupport.h"

namespace previewtest {

class RecordingProgressSink final : public ProgressSink {
public:
    void SetRange(int low, int high) override { ranges.push_back({low, high}); }
    void SetPos(int pos) override
    {
        positions.push_back(pos);
        if (onPos)
            onPos(pos);
    }
    void Advance() override { SetPos(positions.empty() ? 1 : positions.back() + 1); }
    std::vector<std::pair<int, int>> ranges;
    std::vector<int> positions;
    std::function<void(int)> onPos;  // runs inside the writer, after blob pos - 1
};

// n views of w x h, each telling its index by its seed.
struct Views {
    Views(std::size_t n, std::uint32_t w, std::uint32_t h)
    {
        for (std::size_t v = 0; v < n; ++v) {
            images.push_back(
                std::make_unique<Image>(testsupport::MakeTestImage(w, h, static_cast<std::uint8_t>(v * 37))));
            pointers.push_back(images.back().get());
        }
    }
    std::vector<std::unique_ptr<Image>> images;
    std::vector<Image*> pointers;
};

// What one call of the writer works with, as the creation run holds it.
struct WriteRun {
    PreviewWriteStatus Write(const std::string& path, const std::vector<Image*>& views)
    {
        return WritePreviewFile(path, views, stop, progress, header);
    }
    std::atomic<bool> stop{false};
    RecordingProgressSink progress;
    TextureHeaderTemplate header;
};

}  // namespace previewtest
