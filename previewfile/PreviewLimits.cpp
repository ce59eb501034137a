/*
 * Measures the memory and address space the process can still use, and judges from a preview's
 * header whether it can be shown. PreviewShowProblem tests the view size, count and texture sides,
 * then passes on to PreviewOpenProblem for the device and memory limits. JudgePreviewFile starts
 * from a finished check and adds the texture size rule, which a file may break and still be
 * accepted. The problem functions return the first reason found, as a clause that callers build
 * into a longer sentence, and an empty string means no objection.
 */
#include "previewfile/PreviewLimits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Opens the text of accepted and refused files alike once the check has passed, so callers must
// look at ok, not at the text.
constexpr const char* kWholeText = "whole and consistent";

std::string Size(std::uint32_t w, std::uint32_t h) { return std::to_string(w) + " x " + std::to_string(h); }

std::string Megabytes(std::uint64_t bytes)
{
    constexpr std::uint64_t kMb = 1024 * 1024;
    // Rounds up, so that a small need never reads as 0 MB: 129728 bytes give 1 MB.
    return std::to_string((bytes + kMb - 1) / kMb) + " MB";
}

}  // namespace

std::uint64_t AvailableMemoryBytes()
{
    // MemAvailable counts what can be freed (caches) as well as what is free.
    if (std::FILE* meminfo = std::fopen("/proc/meminfo", "re")) {
        char line[256];
        unsigned long long kb = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, meminfo) != nullptr)
            found = std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1;
        std::fclose(meminfo);
        if (found)
            return static_cast<std::uint64_t>(kb) * 1024;
    }
    // Reached when /proc/meminfo cannot be opened or has no MemAvailable line. This counts free
    // pages only, without the caches that could be released, so it tends to be lower.
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) : 0;
}

// A result of 0 means that nothing is left, unlike the 0 of AvailableMemoryBytes, which means
// unknown. A limit that cannot be read counts as no limit.
std::uint64_t AddressSpaceLeftBytes()
{
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    // Stays 0 when statm cannot be read, and the whole limit is then reported as left. The first
    // number in statm is the process's total virtual size in pages.
    std::uint64_t used = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "re")) {
        unsigned long long pages = 0;
        if (std::fscanf(statm, "%llu", &pages) == 1)
            used = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
        std::fclose(statm);
    }
    // The limit can be below what is already in use; the comparison keeps the unsigned subtraction
    // from wrapping.
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

std::uint64_t PreviewTextureBytes(const PreviewFileHeader& header)
{
    return std::uint64_t{header.viewCount} * header.blobSize;
}

std::string PreviewOpenProblem(const PreviewFileHeader& header, std::uint64_t availableBytes,
                               std::uint32_t maxTextureSide)
{
    if (header.textureWidth > maxTextureSide || header.textureHeight > maxTextureSide)
        return "its textures of " + Size(header.textureWidth, header.textureHeight) + " pixels exceed the largest side of " +
               std::to_string(maxTextureSide) + " pixels that the graphics device can take";
    const std::uint64_t need = PreviewTextureBytes(header);
    // 640 textures of 720 x 720 take 640 * 259328 = 165969920 bytes, shown as 159 MB. With 300 MB
    // available the half is 150 MB and they are refused; with 320 MB they fit.
    if (availableBytes > 0 && need > availableBytes / kTextureMemoryDivisor)
        return "its " + std::to_string(header.viewCount) + " textures need " + Megabytes(need) +
               " of memory, more than half of the " + Megabytes(availableBytes) + " available";
    return {};
}

namespace {

std::string ViewCountProblem(const PreviewFileHeader& h)
{
    if (h.viewCount >= kMinPreviewViews && h.viewCount <= kMaxPreviewViews)
        return {};
    return "it holds " + std::to_string(h.viewCount) + " view" + (h.viewCount == 1 ? "" : "s") + "; a preview shows " +
           std::to_string(kMinPreviewViews) + " to " + std::to_string(kMaxPreviewViews);
}

}  // namespace

std::string PreviewShowProblem(const PreviewFileHeader& h, std::uint64_t availableBytes, std::uint32_t maxTextureSide)
{
    if (h.viewWidth == 0 || h.viewHeight == 0)
        return "the view size " + Size(h.viewWidth, h.viewHeight) + " is empty";
    // Tested before the count range, which would also refuse 0 but with less telling words.
    if (h.viewCount == 0)
        return "it holds no views, although its header describes views of " + Size(h.viewWidth, h.viewHeight);
    if (std::string problem = ViewCountProblem(h); !problem.empty())
        return problem;
    // The size rule itself can give 0: views of 1000 x 3 are fitted to 720 x 2, and 2 snaps to 0.
    if (h.textureWidth == 0 || h.textureHeight == 0)
        return "a texture side of " + Size(h.textureWidth, h.textureHeight) + " is 0";
    return PreviewOpenProblem(h, availableBytes, maxTextureSide);
}

PreviewVerdict JudgePreviewFile(const PreviewFileCheck& check, std::uint64_t availableBytes)
{
    PreviewVerdict verdict;
    if (!check.ok) {
        verdict.text = check.problem;
        return verdict;
    }
    const PreviewFileHeader& h = check.header;
    std::string problem;
    if (h.viewWidth == 0 || h.viewHeight == 0) {
        problem = "the view size " + Size(h.viewWidth, h.viewHeight) + " is empty";
    } else if (h.viewCount == 0) {
        problem = "it holds no views, although its header describes views of " + Size(h.viewWidth, h.viewHeight);
    } else if (h.textureWidth == 0 || h.textureHeight == 0 || h.textureWidth > kMaxViewerTextureSide ||
               h.textureHeight > kMaxViewerTextureSide) {
        problem = "a texture side of " + Size(h.textureWidth, h.textureHeight) + " is 0 or over " +
                  std::to_string(kMaxViewerTextureSide);
    } else {
        // Views of 1440 x 720 should have textures of 720 x 360. A file with 1440 x 720 textures
        // breaks the rule, yet is accepted below if PreviewShowProblem has no objection.
        const TextureSize rule = ComputeTextureSize(h.viewWidth, h.viewHeight);
        if (rule.width != h.textureWidth || rule.height != h.textureHeight) {
            problem = "textures of " + Size(h.textureWidth, h.textureHeight) + " do not follow the size rule for views of " +
                      Size(h.viewWidth, h.viewHeight) + ", which gives " + Size(rule.width, rule.height);
            // Another maker's layout (the built-in sample has one): the
            // viewer shows it all the same.
            if (PreviewShowProblem(h, availableBytes).empty()) {
                verdict.ok = true;
                verdict.text = std::string(kWholeText) + "; Marnox opens it, though it would not make it so: " + problem;
                return verdict;
            }
        } else if (problem = ViewCountProblem(h); problem.empty())
            problem = PreviewOpenProblem(h, availableBytes);
    }
    // An off-rule file that cannot be shown arrives here with the size rule text still in problem,
    // so that is the reason given, not the limit it exceeded.
    if (problem.empty()) {
        verdict.ok = true;
        verdict.text = kWholeText;
    } else {
        verdict.text = std::string(kWholeText) + ", but Marnox cannot make or open it: " + problem;
    }
    return verdict;
}
