#include "platform/MappedFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

namespace {

// The mappings the SIGBUS handler may repair. Lock-free atomics: read in
// the handler, on whichever thread touched the missing page.
struct GuardSlot {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> faulted{false};
    std::atomic<bool> taken{false};
};
constexpr int kGuardSlots = 256;
GuardSlot g_slots[kGuardSlots];
std::uintptr_t g_pageSize = 4096;
struct sigaction g_previousBus {};

static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// A page past the end of a file that shrank: an anonymous page of zeros
// takes its place, the slot records it, and the read that faulted goes on.
// A fault outside our mappings goes to whoever handled SIGBUS before.
extern "C" void OnBusError(int signo, siginfo_t* info, void* context)
{
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (GuardSlot& slot : g_slots) {
        const std::uintptr_t begin = slot.begin.load();
        if (begin == 0 || address < begin || address >= slot.end.load())
            continue;
        void* page = reinterpret_cast<void*>(address & ~(g_pageSize - 1));
        if (mmap(page, g_pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            slot.faulted.store(true);
            return;
        }
        break;
    }
    if ((g_previousBus.sa_flags & SA_SIGINFO) != 0 && g_previousBus.sa_sigaction != nullptr) {
        g_previousBus.sa_sigaction(signo, info, context);
        return;
    }
    if (g_previousBus.sa_handler != SIG_DFL && g_previousBus.sa_handler != SIG_IGN) {
        g_previousBus.sa_handler(signo);
        return;
    }
    // The default: returning faults again, and the process ends as it would have.
    signal(SIGBUS, SIG_DFL);
}

void InstallBusHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (const long page = sysconf(_SC_PAGESIZE); page > 0)
            g_pageSize = static_cast<std::uintptr_t>(page);
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigaction(SIGBUS, &action, &g_previousBus);
    });
}

int TakeSlot(const void* data, std::size_t size)
{
    for (int i = 0; i < kGuardSlots; ++i) {
        bool free = false;
        if (g_slots[i].taken.compare_exchange_strong(free, true)) {
            g_slots[i].faulted.store(false);
            g_slots[i].end.store(reinterpret_cast<std::uintptr_t>(data) + size);
            g_slots[i].begin.store(reinterpret_cast<std::uintptr_t>(data));
            return i;
        }
    }
    return -1;  // so many mappings at once: this one goes unguarded
}

void GiveSlot(int slot)
{
    if (slot < 0)
        return;
    g_slots[slot].begin.store(0);
    g_slots[slot].end.store(0);
    g_slots[slot].taken.store(false);
}

}  // namespace

MappedFile::~MappedFile()
{
    Close();
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      fd_(std::exchange(other.fd_, -1)), slot_(std::exchange(other.slot_, -1)), opened_(other.opened_)
{
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    if (this != &other) {
        Close();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        fd_ = std::exchange(other.fd_, -1);
        slot_ = std::exchange(other.slot_, -1);
        opened_ = other.opened_;
    }
    return *this;
}

void MappedFile::Close()
{
    if (data_ != nullptr) {
        munmap(const_cast<std::uint8_t*>(data_), static_cast<std::size_t>(size_));
        GiveSlot(slot_);
    }
    if (fd_ >= 0)
        ::close(fd_);
    data_ = nullptr;
    size_ = 0;
    fd_ = -1;
    slot_ = -1;
}

namespace {
template <typename Identity>
Identity IdentityOf(const struct stat& st)
{
    Identity id;
    id.size = static_cast<std::uint64_t>(st.st_size);
    id.modifiedSeconds = st.st_mtim.tv_sec;
    id.modifiedNanoseconds = st.st_mtim.tv_nsec;
    id.changedSeconds = st.st_ctim.tv_sec;
    id.changedNanoseconds = st.st_ctim.tv_nsec;
    return id;
}
}  // namespace

MappedFile::Result MappedFile::Open(const std::string& path)
{
    Close();
    // O_NONBLOCK: a pipe fails the type check below instead of blocking.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Result::OpenFailed;
    struct stat st {};
    // An empty file has nothing to map, as the platform's own mapping refuses.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<std::uint64_t>(st.st_size) > SIZE_MAX) {
        ::close(fd);
        return Result::MappingFailed;
    }
    InstallBusHandler();
    const auto size = static_cast<std::size_t>(st.st_size);
    void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return Result::ViewFailed;
    }
    posix_madvise(p, size, POSIX_MADV_SEQUENTIAL);
    data_ = static_cast<const std::uint8_t*>(p);
    size_ = size;
    fd_ = fd;  // kept to see later whether the file changed
    slot_ = TakeSlot(p, size);
    opened_ = IdentityOf<Identity>(st);
    return Result::Ok;
}

bool MappedFile::Changed() const
{
    if (data_ == nullptr)
        return false;
    if (slot_ >= 0 && g_slots[slot_].faulted.load())
        return true;
    struct stat st {};
    if (fstat(fd_, &st) != 0)
        return true;
    const Identity now = IdentityOf<Identity>(st);
    return now.size != opened_.size || now.modifiedSeconds != opened_.modifiedSeconds ||
           now.modifiedNanoseconds != opened_.modifiedNanoseconds || now.changedSeconds != opened_.changedSeconds ||
           now.changedNanoseconds != opened_.changedNanoseconds;
}

void MappedFile::ReleaseBefore(std::uint64_t offset)
{
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    if (data_ == nullptr || page == 0)
        return;
    if (offset > size_)
        offset = size_;
    const std::uint64_t length = offset / page * page;
    if (length > 0)
        madvise(const_cast<std::uint8_t*>(data_), static_cast<std::size_t>(length), MADV_DONTNEED);
}
