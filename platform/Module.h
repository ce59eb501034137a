#pragma once
// The program's own shared libraries that bring in heavy ones (libav, Qt,
// EGL): each is loaded on first use, so that a process maps only what its
// job needs. A module exports one extern "C" function, kModuleEntry, that
// returns its table; the table begins with a ModuleHeader.
#include <cstdint>
#include <string>

inline constexpr char kModuleEntry[] = "MarnoxModuleTable";

struct ModuleHeader {
    const char* name;       // the module's name, as ModuleInfo::name
    std::uint32_t version;  // the table's layout, as both sides were built
};

struct ModuleInfo {
    const char* name;     // "video": the file video.so
    const char* purpose;  // for people: "video sets and MP4 exports"
    std::uint32_t version;
};

// The module's table, loaded once per process (thread-safe), or nullptr
// with the reason in `problem`: "cannot load the video module PATH, which
// video sets and MP4 exports need: REASON". A module that cannot be loaded
// is not tried again. Modules are never unloaded.
//
// The folder: $MARNOX_MODULE_DIR when set (only there); else the installed
// one beside the program (BINDIR/../LIBDIR/marnox); else, for a program of
// the build tree, the build tree's.
const void* LoadModule(const ModuleInfo& wanted, std::string& problem);

// The reason of the last module that could not be loaded (empty when none
// failed): what a subsystem's Describe says of its NoModule code.
std::string LastModuleProblem();
