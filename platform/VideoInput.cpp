/*
 * Feeds libav's demuxer from a file descriptor through read and seek callbacks. OpenVideoInput
 * ties the descriptor, a buffer and the I/O context to a format context, and CloseVideoInput takes
 * them apart again. The descriptor travels in a small heap object that both callbacks receive, and
 * it is closed together with that object.
 */
#include "platform/VideoInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

#include "platform/SafeFile.h"

namespace {

constexpr int kBufferBytes = 64 * 1024;

struct Source {
    int fd = -1;
};

int ReadPacket(void* opaque, std::uint8_t* buffer, int size)
{
    const int fd = static_cast<Source*>(opaque)->fd;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, static_cast<std::size_t>(size));
        if (n > 0)
            return static_cast<int>(n);
        // The end has to be reported as AVERROR_EOF; a plain 0 is not an end of file to libav.
        if (n == 0)
            return AVERROR_EOF;
        if (errno != EINTR)
            return AVERROR(errno);
    }
}

std::int64_t Seek(void* opaque, std::int64_t offset, int whence)
{
    const int fd = static_cast<Source*>(opaque)->fd;
    // A question about the file's size, which must not move the read position.
    if ((whence & AVSEEK_SIZE) != 0) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is libav's own flag and would make `whence` invalid for lseek.
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
}

// A container's reference to another file or URL (a playlist, a reference
// movie) is not followed.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// Frees the buffer through the context, since libav may have replaced the one first given to it.
// The source is fetched before the context that points to it goes.
void FreeIo(AVIOContext*& io)
{
    if (io == nullptr)
        return;
    auto* source = static_cast<Source*>(io->opaque);
    av_freep(&io->buffer);
    avio_context_free(&io);
    if (source != nullptr) {
        if (source->fd >= 0)
            ::close(source->fd);
        delete source;
    }
}

}  // namespace

int OpenVideoInput(int fd, AVFormatContext** format)
{
    *format = nullptr;
    auto* source = new (std::nothrow) Source{fd};
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferBytes));
    AVIOContext* io = source != nullptr && buffer != nullptr
                          ? avio_alloc_context(buffer, kBufferBytes, 0, source, ReadPacket, nullptr, Seek)
                          : nullptr;
    AVFormatContext* context = io != nullptr ? avformat_alloc_context() : nullptr;
    // Once the I/O context exists it holds buffer and source, and FreeIo releases all of it.
    // Before that each is released singly, and either may be null.
    if (context == nullptr) {
        if (io != nullptr) {
            FreeIo(io);
        } else {
            av_free(buffer);
            delete source;
            ::close(fd);
        }
        return AVERROR(ENOMEM);
    }
    context->pb = io;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->io_open = RefuseOpen;
    // On a failure libav frees the context, but not an I/O context of ours.
    if (const int opened = avformat_open_input(&context, nullptr, nullptr, nullptr); opened < 0) {
        FreeIo(io);
        return opened;
    }
    *format = context;
    return 0;
}

int OpenVideoFile(const char* path)
{
    const int fd = OpenRegularFileForReading(path);
    // Opened without blocking, read blocking as any file.
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void CloseVideoInput(AVFormatContext** format)
{
    if (format == nullptr || *format == nullptr)
        return;
    // Fetched first, because closing the demuxer clears *format; a custom I/O context is left for
    // us to free.
    AVIOContext* io = (*format)->pb;
    avformat_close_input(format);
    FreeIo(io);
}
