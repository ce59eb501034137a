#pragma once
#include <cstddef>
#include <string>

// The result of an operation that can fail: a code of the subsystem's own
// (its `None` means success) and, where the system gave one, the errno that
// caused it, and where the subsystem knows more, a finer reason of its own
// under the code (which kind of image a file not read is). It converts explicitly to bool, true on success, so that
// `if (!image.Load(path, format))` reads as a plain check; it must be used,
// so that no failure is dropped unseen. Each subsystem names its codes and
// says in words what they mean (its `Describe`).
template <typename Errc>
class [[nodiscard]] Status {
public:
    constexpr Status() = default;
    // Implicit from a code, so that `return ImageErrc::Truncated;` reads well.
    constexpr Status(Errc code, int systemError = 0, int detail = 0)
        : code_(code), systemError_(code == Errc::None ? 0 : systemError), detail_(code == Errc::None ? 0 : detail)
    {
    }

    constexpr explicit operator bool() const { return code_ == Errc::None; }
    constexpr Errc Code() const { return code_; }
    // The system's errno behind the failure; 0 when there is none.
    constexpr int SystemError() const { return systemError_; }
    // The subsystem's finer reason; 0 when there is none.
    constexpr int Detail() const { return detail_; }

    friend constexpr bool operator==(const Status&, const Status&) = default;

private:
    Errc code_ = Errc::None;
    int systemError_ = 0;
    int detail_ = 0;
};

// The words of a status for people, with the system's reason after them
// when there is one: "the file cannot be read: Permission denied".
std::string WithSystemReason(const std::string& words, int systemError);

// A subsystem's Describe: `words` holds the words of each code in the
// order of its enum; a code in `plain` says it all without the system's.
template <typename Errc, std::size_t N>
std::string DescribeStatus(const Status<Errc>& status, const char* const (&words)[N], Errc plain = Errc::None)
{
    const auto index = static_cast<std::size_t>(status.Code());
    const char* text = index < N ? words[index] : "unknown error";
    return WithSystemReason(text, status.Code() == plain ? 0 : status.SystemError());
}
