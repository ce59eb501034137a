/*
 * Finds a module's .so file, opens it with dlopen and hands out the table its entry function
 * returns. LoadModule looks the name up in a map and calls Load only for a name it has not met;
 * Load takes the candidate folders from Folders, opens the file and checks the table's header
 * before accepting it. The outcome, table or problem text, stays in the map and answers later
 * calls. One mutex guards the map and the last problem, and it is held during the load itself, so
 * code run by a loading module must not call LoadModule.
 */
#include "platform/Module.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "ModuleFolders.h"

namespace {

// Either table is set and problem is empty, or table is null and problem says why.
struct Loaded {
    const void* table = nullptr;
    std::string problem;
};

std::mutex mutex;
std::map<std::string, Loaded> loaded;  // by name, failures too
std::string lastProblem;

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string ProgramFolder()
{
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    // readlink writes no terminating zero, so the string below is built from the returned length.
    if (n <= 0)
        return {};
    const std::string exe(buffer.data(), static_cast<std::size_t>(n));
    const std::size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// The folders to look in, in order.
std::vector<std::string> Folders()
{
    if (const char* dir = std::getenv("MARNOX_MODULE_DIR"); dir != nullptr && *dir != '\0')
        return {dir};
    std::vector<std::string> folders;
    const std::string program = ProgramFolder();
    if (!program.empty())
        folders.push_back(program + "/" MARNOX_MODULE_INSTALL_RELATIVE);
    // Only a program of the build tree looks into the build tree: an
    // installed one never picks up a developer's modules.
    const std::string root = MARNOX_BUILD_ROOT "/";
    // The slash added on both sides keeps the match to whole folder names: with the root
    // /src/build/, a program in /src/build/bin matches and one in /src/build2 does not. An unknown
    // program folder also leads here, so the list is never empty and Load may call front() on it.
    if (program.empty() || (program + "/").compare(0, root.size(), root) == 0)
        folders.push_back(MARNOX_MODULE_BUILD_DIR);
    return folders;
}

Loaded Load(const ModuleInfo& wanted)
{
    const std::string file = std::string(wanted.name) + ".so";
    const std::vector<std::string> folders = Folders();
    // The first folder that holds the file; when none does, the first one
    // is named, where the file belongs.
    std::string path = folders.front() + "/" + file;
    for (const std::string& folder : folders)
        if (Exists(folder + "/" + file)) {
            path = folder + "/" + file;
            break;
        }
    Loaded result;
    const auto fail = [&](std::string reason) {
        // dlerror names the file first; the text names it already.
        if (reason.compare(0, path.size() + 2, path + ": ") == 0)
            reason.erase(0, path.size() + 2);
        result.problem = "cannot load the " + std::string(wanted.name) + " module " + path + ", which " + wanted.purpose +
                         " need: " + reason;
        return result;
    };
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        return fail(error != nullptr ? error : "unknown error");
    }
    using Entry = const void* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, kModuleEntry));
    if (entry == nullptr)
        return fail(std::string("it has no ") + kModuleEntry);
    const void* table = entry();
    const auto* header = static_cast<const ModuleHeader*>(table);
    // The name is compared before the version, because a version number says something only about
    // the module it belongs to.
    if (header == nullptr || header->name == nullptr || std::strcmp(header->name, wanted.name) != 0)
        return fail("it is another module");
    if (header->version != wanted.version)
        return fail("it belongs to another version of the program");
    result.table = table;
    return result;
}

}  // namespace

const void* LoadModule(const ModuleInfo& wanted, std::string& problem)
{
    const std::lock_guard<std::mutex> lock(mutex);
    auto found = loaded.find(wanted.name);
    if (found == loaded.end())
        found = loaded.emplace(wanted.name, Load(wanted)).first;
    problem = found->second.problem;
    // A remembered failure sets lastProblem again, so it names the latest failed request, not the
    // latest dlopen.
    if (found->second.table == nullptr)
        lastProblem = problem;
    return found->second.table;
}

std::string LastModuleProblem()
{
    const std::lock_guard<std::mutex> lock(mutex);
    return lastProblem;
}
