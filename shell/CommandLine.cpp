/*
 * Turns the argument list into a ViewerArguments that holds the action to take and the text to
 * print, and finds the file beside a given preview. Options are handled in order while file names
 * are gathered; a single name is checked with KindOfPath only after the whole list has been read.
 * The step to a neighbour uses the same check and lists the folder afresh on each call, so nothing
 * is remembered between calls.
 */
#include "shell/CommandLine.h"

#include <algorithm>

#include <sys/stat.h>

#include "platform/DirectoryListing.h"

PathKind KindOfPath(const std::string& path)
{
    // stat() follows symbolic links, so a link to a file counts as a file and a dangling link as
    // Missing. Any other failure of stat(), such as a folder that may not be searched, is Missing
    // too.
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return PathKind::Missing;
    if (S_ISDIR(st.st_mode))
        return PathKind::Folder;
    return S_ISREG(st.st_mode) ? PathKind::RegularFile : PathKind::Other;
}

ViewerArguments CheckViewerArguments(const std::vector<std::string>& args)
{
    ViewerArguments result;
    std::vector<std::string> files;
    // Starts past the program name. The first help, version or unknown option ends the scan, so
    // "--version --bad" gives Version and the second word is never looked at.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            result.action = ViewerArguments::Action::Help;
            result.message =
                "Usage: marnox [FILE.trv]\n"
                "  or:  marnox --create-preview\n"
                "\n"
                "Shows a hologram preview: the built-in sample, or the preview file FILE.trv.\n"
                "\n"
                "  --create-preview  show the Create Preview dialog once the viewer has started\n"
                "  --help            show this text\n"
                "  --version         show the program's version\n"
                "\n"
                "In the viewer: move the mouse sideways to look around the hologram, turn\n"
                "the wheel (or press + and -) to come nearer or go farther; Left and Right\n"
                "step through the views, Home and End go to the first and last lit view\n"
                "(inside the viewing zone), Space starts and stops a sweep across them,\n"
                "0 resets the view, Page Down and Page Up open the next and previous\n"
                "preview of the folder, F11 shows the viewer full screen and Esc leaves\n"
                "it. F1 lists every key.\n";
            return result;
        }
        if (a == "--version") {
            result.action = ViewerArguments::Action::Version;
            result.message = "marnox (Marnox) " MARNOX_VERSION "\n";
            return result;
        }
        if (a == kCreatePreviewSwitch) {
            result.createPreview = true;
            continue;
        }
        // A lone "-" is taken as a file name. A file whose name begins with a dash has to be given
        // with a folder, as in "./-a.trv".
        if (a.size() > 1 && a[0] == '-') {
            result.action = ViewerArguments::Action::Refuse;
            result.message = "marnox: unknown option " + a + "\nTry 'marnox --help' for more information.\n";
            return result;
        }
        // An empty path names no file: the built-in sample is shown.
        if (!a.empty())
            files.push_back(a);
    }
    if (files.size() > 1) {
        result.action = ViewerArguments::Action::Refuse;
        result.message = "marnox: one preview file at a time, " + std::to_string(files.size()) + " were named\n";
        return result;
    }
    if (files.size() == 1) {
        const std::string& file = files.front();
        result.preview = file;
        switch (KindOfPath(file)) {
        case PathKind::Missing:
            result.action = ViewerArguments::Action::Refuse;
            result.message = "marnox: " + file + ": no such file\n";
            break;
        case PathKind::Folder:
            result.action = ViewerArguments::Action::Refuse;
            result.message = "marnox: " + file +
                             ": is a folder, not a preview file (to make a preview of a folder of images, use\n"
                             "File > Create Preview... or marnox-create FOLDER)\n";
            break;
        case PathKind::Other:
            result.action = ViewerArguments::Action::Refuse;
            result.message = "marnox: " + file + ": not a regular file\n";
            break;
        case PathKind::RegularFile:
            break;
        }
        // Set only when one named file was refused; an unknown option or too many names leave it
        // empty.
        if (result.action == ViewerArguments::Action::Refuse)
            result.unopenable = file;
    }
    return result;
}

std::string NeighbourPreview(const std::string& current, int step)
{
    const std::size_t slash = current.find_last_of('/');
    // The folder keeps its slash, so "a/b.trv" splits into "a/" and "b.trv" and the result has the
    // same relative or absolute form as `current`.
    const std::string folder = slash == std::string::npos ? std::string() : current.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? current : current.substr(slash + 1);
    std::vector<std::string> files;
    // The current name is kept without asking what it is, so that its place can be found; other
    // entries that are not regular files are stepped over.
    for (std::string& entry : ListMatchingEntries((folder.empty() ? "./" : folder) + "*.trv"))
        if (entry == name || KindOfPath(folder + entry) == PathKind::RegularFile)
            files.push_back(std::move(entry));
    const auto at = std::find(files.begin(), files.end(), name);
    if (at == files.end() || step == 0)
        return {};
    // Signed, so that a step back from the first file gives -1 and is caught below. The list does
    // not wrap round: with three files, one step on from index 2 gives 3 and so empty text.
    const std::ptrdiff_t index = (at - files.begin()) + step;
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(files.size()))
        return {};
    return folder + files[static_cast<std::size_t>(index)];
}
