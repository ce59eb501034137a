#pragma once
#include <cstddef>
#include <cstdint>

// Anonymous memory mapped for large buffers written once: pages are had
// when they are first written, with nothing zero-filled ahead of the
// writes. A buffer of 2 MB or more starts on a 2 MB boundary and asks for
// large pages, so that it is faulted in a few large pages rather than
// hundreds of small ones (each fault costs far more than its zeroing on a
// virtual machine); its end, short of a whole large page, takes small ones.
// Footprint(bytes) is the most memory a buffer of `bytes` takes.
class PageStore {
public:
    PageStore() = default;
    ~PageStore();
    PageStore(const PageStore&) = delete;
    PageStore& operator=(const PageStore&) = delete;
    PageStore(PageStore&& other) noexcept;
    PageStore& operator=(PageStore&& other) noexcept;

    // Replaces what it held by `bytes` new bytes (none for 0). Throws
    // std::bad_alloc when the mapping cannot be had.
    void Map(std::size_t bytes);
    std::uint8_t* Data() const { return data_; }
    // Gives the whole small pages within bytes offset .. offset + bytes - 1
    // back to the system; they read as zeros after, and are had again when
    // written.
    void Release(std::size_t offset, std::size_t bytes);
    static constexpr std::size_t kPageBytes = 4096;

    static std::size_t Footprint(std::size_t bytes);

private:
    void Unmap();

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};
