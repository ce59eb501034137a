/*
 * Owns one private anonymous mapping per object, handed on by move. Map sizes it through
 * Footprint, trims it to an aligned start and records only the kept range, which Unmap later
 * returns in one call. Release drops pages inside that range but leaves the mapping and its size
 * as they are.
 */
#include "platform/PageStore.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace {

constexpr std::size_t kSmallPage = PageStore::kPageBytes;
constexpr std::size_t kLargePage = std::size_t{2} << 20;

}  // namespace

PageStore::~PageStore()
{
    Unmap();
}

PageStore::PageStore(PageStore&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

PageStore& PageStore::operator=(PageStore&& other) noexcept
{
    // Without this test, self-assignment would unmap the buffer it should keep.
    if (this != &other) {
        Unmap();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void PageStore::Unmap()
{
    if (data_ != nullptr)
        ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

void PageStore::Release(std::size_t offset, std::size_t bytes)
{
    if (data_ == nullptr || offset >= size_)
        return;
    // Rounds inward, as a page shared with bytes outside the range must keep them: in a larger
    // buffer, offset 100 with 10000 bytes gives back only 4096 to 8191.
    const std::size_t end = std::min(size_, offset + bytes) / kSmallPage * kSmallPage;
    const std::size_t begin = (offset + kSmallPage - 1) / kSmallPage * kSmallPage;
    if (begin < end)
        ::madvise(data_ + begin, end - begin, MADV_DONTNEED);
}

std::size_t PageStore::Footprint(std::size_t bytes)
{
    if (bytes > SIZE_MAX - 2 * kLargePage)
        return SIZE_MAX;
    return (bytes + kSmallPage - 1) / kSmallPage * kSmallPage;
}

void PageStore::Map(std::size_t bytes)
{
    // The old buffer goes first, so a throw below leaves the store empty.
    Unmap();
    if (bytes == 0)
        return;
    if (bytes > SIZE_MAX - 2 * kLargePage)
        throw std::bad_alloc();
    const std::size_t size = Footprint(bytes);
    // Room to move the start to a large-page boundary; the rest goes back.
    const std::size_t slack = size >= kLargePage ? kLargePage - kSmallPage : 0;
    void* p = ::mmap(nullptr, size + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    auto* base = static_cast<std::uint8_t*>(p);
    std::uint8_t* start = base;
    if (slack > 0) {
        const auto at = reinterpret_cast<std::uintptr_t>(base);
        // The slack covers the longest move: a base 4096 past a boundary moves by 2093056, which
        // uses it up and leaves no tail.
        start = base + ((kLargePage - at % kLargePage) % kLargePage);
        if (start > base)
            ::munmap(base, static_cast<std::size_t>(start - base));
        if (const std::size_t tail = static_cast<std::size_t>(base + size + slack - (start + size)); tail > 0)
            ::munmap(start + size, tail);
#ifdef MADV_HUGEPAGE
        ::madvise(start, size, MADV_HUGEPAGE);  // a hint; small pages work too
#endif
    }
    data_ = start;
    size_ = size;
}
