#pragma once
#include <string>

class Image;

// The ways the engines reach the outside world. The program implements them
// with widgets, the terminal tool with standard output and error, and tests
// with recorders. No implementation may let an exception escape.

// A text box: the info box (control 1010) or the status line (1011).
class TextSink {
public:
    virtual ~TextSink() = default;
    virtual void SetText(const std::string& text) = 0;
};

// The image preview (control 1002). The sink keeps its own copy.
class ImageSink {
public:
    virtual ~ImageSink() = default;
    virtual void SetImage(const Image& image) = 0;
    // False when SetImage does nothing with the picture, so that a caller
    // can skip making it.
    virtual bool WantsImage() const { return true; }
};

// A progress bar: its range and its position. Workers call these as they
// go, several at once, so an implementation only records (a counter the
// display reads when it draws) and never waits for a display.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void SetRange(int low, int high) = 0;
    virtual void SetPos(int pos) = 0;
    // One more done: the position moves on by one from where it is. Safe
    // from several threads at once; the bar never goes back.
    virtual void Advance() = 0;
};

// A modal message box with an OK button; returns when it is dismissed.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void ShowMessage(const std::string& text) = 0;
    // The same box with a second text under the message (which file, and
    // why). Sinks that have no room for it show the message alone.
    virtual void ShowMessageWithDetail(const std::string& text, const std::string& detail)
    {
        (void)detail;
        ShowMessage(text);
    }
};

// Sinks that drop everything, for callers that have no such output.
class NullTextSink final : public TextSink {
public:
    void SetText(const std::string&) override {}
};
class NullImageSink final : public ImageSink {
public:
    void SetImage(const Image&) override {}
    bool WantsImage() const override { return false; }
};
class NullProgressSink final : public ProgressSink {
public:
    void SetRange(int, int) override {}
    void SetPos(int) override {}
    void Advance() override {}
};
