/*
 * Creates uniquely named empty files and folders under the system temporary folder and reads file
 * sizes, turning operating-system failures into EOSError. Both creators share TempFolder and try
 * the names Prefix+0, Prefix+1, ... in turn until one can be made, so they never take over an
 * entry that already exists.
 */
#include "image/files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/errors.h"
#include "image/messages.h"
#include "image/string_format.h"

namespace tessarin {

namespace fs = std::filesystem;

static fs::path TempFolder() {
    std::error_code ec;
    fs::path p = fs::temp_directory_path(ec);
    if (ec || p.empty()) return {};
    return p;
}

std::string CreateTempFile(const std::string& Prefix, const std::string& Extension) {
    fs::path folder = TempFolder();
    if (folder.empty()) throw EOSError("EnMisc.CreateTempFile.GetTempPath failed");
    std::string ext = Extension;
    if (!ext.empty() && ext[0] != '.') ext = "." + ext;
    for (unsigned n = 0;; ++n) {
        std::string name = (folder / (Prefix + std::to_string(n) + ext)).string();
        // O_EXCL makes the open fail with EEXIST when the name is taken, so the check and the
        // creation are one step; e.g. Prefix "scan" and Extension "png" give scan0.png, then
        // scan1.png if that one exists.
        int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) throw EOSError(name + ": " + std::strerror(errno));
    }
}

std::string CreateTempFolder(const std::string& Prefix) {
    fs::path folder = TempFolder();
    if (folder.empty()) throw EOSError("EnMisc.CreateTempFolder.GetTempPath failed");
    for (unsigned n = 0;; ++n) {
        fs::path name = folder / (Prefix + std::to_string(n));
        std::error_code ec;
        if (fs::exists(name, ec)) continue;
        // The parent folders are made first so that a Prefix with folder parts, such as "job/p",
        // still works.
        fs::create_directories(name.parent_path(), ec);
        if (::mkdir(name.c_str(), 0700) == 0) return name.string();
        if (errno == EEXIST) continue;
        throw EOSError("EnMisc.CreateTempFolder.GetTempPath unable to create " + name.string());
    }
}

int64_t FileSizeOf(const std::string& FileName) {
    struct stat st {};
    if (::stat(FileName.c_str(), &st) != 0)
        throw EOSError(Format(_("Cannot open file \"%s\". %s"), FileName.c_str(), std::strerror(errno)));
    return int64_t(st.st_size);
}

}  // namespace tessarin
