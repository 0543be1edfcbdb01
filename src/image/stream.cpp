#include "image/stream.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <dirent.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "image/messages.h"
#include "image/string_format.h"

namespace tessarin {

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
    if (Count > 0 && Read(Buffer, Count) != Count) throw EReadError(_("Stream read error"));
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
    if (Count > 0 && Write(Buffer, Count) != Count) throw EWriteError(_("Stream write error"));
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    std::vector<uint8_t> buffer(size_t(std::min<int64_t>(Count, 1 << 20)));
    int64_t left = Count;
    while (left > 0) {
        int64_t n = std::min<int64_t>(left, int64_t(buffer.size()));
        Source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return Count;
}

TFileStream::TFileStream(const std::string& FileName, TFileMode Mode) : FFileName(FileName) {
    int flags = O_CLOEXEC;
    switch (Mode) {
        case TFileMode::fmOpenRead: flags |= O_RDONLY; break;
        case TFileMode::fmOpenReadWrite: flags |= O_RDWR; break;
        case TFileMode::fmCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    FWritable = Mode != TFileMode::fmOpenRead;
    FHandle = ::open(FileName.c_str(), flags, 0666);
    if (FHandle < 0) {
        const char* what =
            Mode == TFileMode::fmCreate ? _("Cannot create file \"%s\". %s") : _("Cannot open file \"%s\". %s");
        throw EFOpenError(Format(what, FileName.c_str(), std::strerror(errno)));
    }
    struct stat st {};
    if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(FHandle);
        FHandle = -1;
        throw EFOpenError(Format(_("Cannot open file \"%s\". %s"), FileName.c_str(), std::strerror(EISDIR)));
    }
}

TFileStream::TFileStream(int Handle, const std::string& FileName) : FFileName(FileName), FHandle(Handle) {
    // The handle's own access mode and offset decide what the stream may do and where it starts.
    int flags = ::fcntl(Handle, F_GETFL);
    FWritable = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
    off_t at = ::lseek(Handle, 0, SEEK_CUR);
    FPosition = FOsPosition = at > 0 ? int64_t(at) : 0;
}

TFileStream::~TFileStream() {
    try {
        WritePending();
    } catch (const EStreamError&) {
        // Whoever needs to know writes through Flush (the safe writer does).
    }
    if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::OsRead(uint8_t* Buffer, int64_t Count, int64_t At) {
    if (FOsPosition != At) {
        if (::lseek(FHandle, off_t(At), SEEK_SET) < 0)
            throw EStreamError(Format(_("Seek error on \"%s\": %s"), FFileName.c_str(), std::strerror(errno)));
        FOsPosition = At;
    }
    int64_t done = 0;
    while (done < Count) {
        ssize_t n = ::read(FHandle, Buffer + done, size_t(Count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            // The offset is unknown after a failed read.
            FOsPosition = -1;
            throw EReadError(Format(_("Read error on \"%s\": %s"), FFileName.c_str(), std::strerror(errno)));
        }
        if (n == 0) break;
        done += n;
        FOsPosition += n;
    }
    return done;
}

int64_t TFileStream::ReadAt(void* Buffer, int64_t Count, int64_t At) const {
    if (FPending > 0) throw EStreamError(Format(_("Unwritten data in \"%s\" cannot be read"), FFileName.c_str()));
    uint8_t* out = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < Count) {
        const ssize_t n = ::pread(FHandle, out + done, size_t(Count - done), off_t(At + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EReadError(Format(_("Read error on \"%s\": %s"), FFileName.c_str(), std::strerror(errno)));
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

void TFileStream::OsWrite(const uint8_t* Buffer, int64_t Count, int64_t At) {
    if (FOsPosition != At) {
        if (::lseek(FHandle, off_t(At), SEEK_SET) < 0)
            throw EStreamError(Format(_("Seek error on \"%s\": %s"), FFileName.c_str(), std::strerror(errno)));
        FOsPosition = At;
    }
    int64_t done = 0;
    while (done < Count) {
        ssize_t n = ::write(FHandle, Buffer + done, size_t(Count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            FOsPosition = -1;
            throw EWriteError(Format(_("Write error on \"%s\": %s"), FFileName.c_str(), std::strerror(errno)));
        }
        done += n;
        FOsPosition += n;
    }
}

void TFileStream::WritePending() {
    if (FPending == 0) return;
    const int64_t n = FPending;
    FPending = 0;  // a failed write is reported once, not again on destruction
    OsWrite(FBuffer.get(), n, FBufferStart);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
    if (Count <= 0) return 0;
    const int64_t at = FPosition - FBufferStart;
    if (Count <= 8 && at >= 0 && at + Count <= FBufferLength) {
        // The common case of codecs reading a byte or a field at a time; a read buffer is never
        // held together with pending writes.
        const uint8_t* from = FBuffer.get() + at;
        auto* to = static_cast<uint8_t*>(Buffer);
        for (int64_t i = 0; i < Count; ++i) to[i] = from[i];
        FPosition += Count;
        return Count;
    }
    WritePending();
    auto* out = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < Count) {
        const int64_t offset = FPosition - FBufferStart;
        if (offset >= 0 && offset < FBufferLength) {
            const int64_t n = std::min(Count - done, FBufferLength - offset);
            std::memcpy(out + done, FBuffer.get() + offset, size_t(n));
            done += n;
            FPosition += n;
            continue;
        }
        if (Count - done >= kBufferSize) {
            // Large blocks go straight into the caller's memory.
            const int64_t n = OsRead(out + done, Count - done, FPosition);
            done += n;
            FPosition += n;
            break;
        }
        if (!FBuffer) FBuffer = std::make_unique<uint8_t[]>(size_t(kBufferSize));
        DropReadBuffer();
        FBufferStart = FPosition;
        FBufferLength = OsRead(FBuffer.get(), kBufferSize, FPosition);
        if (FBufferLength == 0) break;
    }
    return done;
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
    if (Count <= 0) return 0;
    if (!FWritable) throw EWriteError(Format(_("Write error on \"%s\": %s"), FFileName.c_str(), std::strerror(EBADF)));
    const auto* in = static_cast<const uint8_t*>(Buffer);
    DropReadBuffer();
    if (FPending > 0 && (FBufferStart + FPending != FPosition || FPending + Count > kBufferSize)) WritePending();
    if (Count >= kBufferSize) {
        OsWrite(in, Count, FPosition);
        FPosition += Count;
        return Count;
    }
    if (!FBuffer) FBuffer = std::make_unique<uint8_t[]>(size_t(kBufferSize));
    if (FPending == 0) FBufferStart = FPosition;
    std::memcpy(FBuffer.get() + FPending, in, size_t(Count));
    FPending += Count;
    FPosition += Count;
    return Count;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    int64_t target = Offset;
    if (Origin == TSeekOrigin::soCurrent) target += FPosition;
    else if (Origin == TSeekOrigin::soEnd) target += Size();
    if (target < 0) throw EStreamError(Format(_("Seek error on \"%s\": %s"), FFileName.c_str(), std::strerror(EINVAL)));
    if (target != FPosition) WritePending();
    FPosition = target;
    return target;
}

int64_t TFileStream::Size() {
    struct stat st {};
    if (::fstat(FHandle, &st) != 0)
        throw EStreamError(Format(_("Cannot query \"%s\": %s"), FFileName.c_str(), std::strerror(errno)));
    return FPending > 0 ? std::max(int64_t(st.st_size), FBufferStart + FPending) : int64_t(st.st_size);
}

void TFileStream::SetSize(int64_t NewSize) {
    WritePending();
    DropReadBuffer();
    if (::ftruncate(FHandle, off_t(NewSize)) != 0)
        throw EWriteError(Format(_("Cannot resize \"%s\": %s"), FFileName.c_str(), std::strerror(errno)));
    if (FPosition > NewSize) FPosition = NewSize;
}

void TFileStream::Flush(bool ToDisk) {
    WritePending();
    if (ToDisk && ::fsync(FHandle) != 0 && errno != EINVAL)
        throw EWriteError(Format(_("Write error on \"%s\": %s"), FFileName.c_str(), std::strerror(errno)));
}

void TFileStream::Close() {
    WritePending();
    const int handle = std::exchange(FHandle, -1);
    if (handle >= 0 && ::close(handle) != 0 && errno != EINTR)
        throw EWriteError(Format(_("Write error on \"%s\": %s"), FFileName.c_str(), std::strerror(errno)));
}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
    if (Count <= 0 || FPosition >= Size()) return 0;
    int64_t n = std::min(Count, Size() - FPosition);
    std::memcpy(Buffer, FData.data() + FPosition, size_t(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
    if (Count <= 0) return 0;
    if (FPosition + Count > Size()) FData.resize(size_t(FPosition + Count));
    std::memcpy(FData.data() + FPosition, Buffer, size_t(Count));
    FPosition += Count;
    return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    int64_t base = Origin == TSeekOrigin::soBeginning ? 0 : Origin == TSeekOrigin::soCurrent ? FPosition : Size();
    int64_t pos = base + Offset;
    if (pos < 0) throw EStreamError("Seek before the start of a memory stream");
    FPosition = pos;
    return FPosition;
}

void TMemoryStream::SetSize(int64_t NewSize) {
    FData.resize(size_t(std::max<int64_t>(NewSize, 0)));
    if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
    TFileStream f(FileName, TFileMode::fmOpenRead);
    FData.resize(size_t(f.Size()));
    f.ReadBuffer(FData.data(), int64_t(FData.size()));
    FPosition = 0;
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
    TSafeFileWriter w(FileName);
    w.Stream().WriteBuffer(FData.data(), int64_t(FData.size()));
    w.Commit();
}

namespace fs = std::filesystem;

namespace {

// Named temporary files that a signal handler removes: fixed slots, written before they are
// marked used, so the handler needs no locks and no allocation.
constexpr int kCleanupSlots = 64;
char gCleanupNames[kCleanupSlots][4096];
std::atomic<bool> gCleanupUsed[kCleanupSlots];

int RegisterCleanup(const std::string& Name) {
    if (Name.size() >= sizeof gCleanupNames[0]) return -1;
    for (int i = 0; i < kCleanupSlots; ++i) {
        bool expected = false;
        if (!gCleanupUsed[i].load() && gCleanupUsed[i].compare_exchange_strong(expected, true)) {
            // Mark the slot taken but empty while the name is copied in.
            gCleanupNames[i][0] = 0;
            std::memcpy(gCleanupNames[i], Name.c_str(), Name.size() + 1);
            return i;
        }
    }
    return -1;
}

void UnregisterCleanup(int& Slot) {
    if (Slot >= 0) gCleanupUsed[Slot].store(false);
    Slot = -1;
}

extern "C" void RemoveTemporariesAndDie(int Signal) {
    for (int i = 0; i < kCleanupSlots; ++i)
        if (gCleanupUsed[i].load() && gCleanupNames[i][0]) ::unlink(gCleanupNames[i]);
    ::signal(Signal, SIG_DFL);
    ::raise(Signal);
}

std::string SysError(int Error) { return std::strerror(Error); }

// Follows symbolic links to the file that is to be replaced, also when it does not exist yet.
fs::path ResolveLinks(fs::path Path) {
    for (int depth = 0; depth < 40; ++depth) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(Path, ec))) return Path;
        fs::path next = fs::read_symlink(Path, ec);
        if (ec) return Path;
        Path = next.is_absolute() ? next : Path.parent_path() / next;
    }
    throw EFOpenError(Format(_("Cannot create file \"%s\". %s"), Path.c_str(), SysError(ELOOP).c_str()));
}

// Refuses what the user could not overwrite by hand: a folder, a device, a read-only file.
// Root passes every permission check, so for root the file's own write bits decide.
void CheckReplaceable(const std::string& Display, const std::string& Resolved) {
    struct stat st {};
    if (::stat(Resolved.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode))
        throw EFOpenError(Format(_("Cannot create file \"%s\". %s"), Display.c_str(), SysError(EISDIR).c_str()));
    if (!S_ISREG(st.st_mode))
        throw EFOpenError(Format(_("Cannot create file \"%s\": it is not a regular file"), Display.c_str()));
    const bool writable = ::geteuid() == 0 ? (st.st_mode & 0222) != 0 : ::access(Resolved.c_str(), W_OK) == 0;
    if (!writable) throw EFOpenError(Format(_("Cannot create file \"%s\": the file is read-only"), Display.c_str()));
}

// SIGINT, SIGTERM and SIGHUP held back on this thread while the object lives: a step that names a
// temporary file and registers it for removal must not be cut in between.
class THeldSignals {
public:
    THeldSignals() {
        sigset_t hold;
        sigemptyset(&hold);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&hold, s);
        pthread_sigmask(SIG_BLOCK, &hold, &FBefore);
    }
    ~THeldSignals() { pthread_sigmask(SIG_SETMASK, &FBefore, nullptr); }
    THeldSignals(const THeldSignals&) = delete;
    THeldSignals& operator=(const THeldSignals&) = delete;

private:
    sigset_t FBefore;
};

std::string PartName(const fs::path& Dir, const fs::path& Target, int Index) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about "." + string.
    std::string name = ".";
    name += Target.filename().string();
    name += ".tessarin-part";
    if (Index > 0) name += std::to_string(Index);
    return (Dir / name).string();
}

// Creates (Fd < 0) or links (Fd >= 0) the named temporary file; a name left by a killed run is
// recognised by its missing lock and removed. Returns the name used.
std::string CreatePart(const fs::path& Dir, const fs::path& Target, int& Fd, const std::string& Display) {
    const bool link = Fd >= 0;
    for (int index = 0; index < 100; ++index) {
        const std::string name = PartName(Dir, Target, index);
        for (int attempt = 0; attempt < 2; ++attempt) {
            int err = 0;
            if (link) {
                char proc[64];
                std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", Fd);
                if (::linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return name;
                err = errno;
                if (err == ENOENT) {  // no /proc: linking by handle needs privileges, try it
                    if (::linkat(Fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return name;
                    err = errno;
                }
            } else {
                int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
                if (fd >= 0) {
                    ::flock(fd, LOCK_EX | LOCK_NB);
                    Fd = fd;
                    return name;
                }
                err = errno;
            }
            if (err != EEXIST)
                throw EFOpenError(Format(_("Cannot create file \"%s\". %s"), Display.c_str(), SysError(err).c_str()));
            // Someone's part file: stale when nobody holds its lock.
            int old = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (old < 0) continue;
            const bool stale = ::flock(old, LOCK_EX | LOCK_NB) == 0;
            if (stale) ::unlink(name.c_str());
            ::close(old);
            if (!stale) break;  // in use by a running writer: take the next name
        }
    }
    throw EFOpenError(Format(_("Cannot create file \"%s\". %s"), Display.c_str(), SysError(EEXIST).c_str()));
}

// When this run began: a part file written since may be another run's, just created and not
// yet locked.
const timespec gRunStart = [] {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}();

bool IsPartName(const char* Name) {
    static constexpr char kSuffix[] = ".tessarin-part";
    if (Name[0] != '.') return false;
    const char* end = Name + std::strlen(Name);
    while (end > Name && *(end - 1) >= '0' && *(end - 1) <= '9') --end;
    const size_t length = size_t(end - Name), suffix = sizeof kSuffix - 1;
    return length > suffix + 1 && std::memcmp(end - suffix, kSuffix, suffix) == 0;
}

// Removes the part files that killed runs left in Dir: named as ours, owned by this user, older
// than this run and locked by nobody (a running writer holds its lock until the file is renamed).
// Each folder once a process, so that a user who never repeats the killed run gets the space back
// too.
void SweepStaleParts(const fs::path& Dir) {
    static std::mutex lock;
    static std::set<std::string> swept;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!swept.insert(Dir.string()).second) return;
    }
    DIR* folder = ::opendir(Dir.c_str());
    if (!folder) return;
    const int dirFd = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        if (!IsPartName(entry->d_name)) continue;
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        const bool old = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                         (st.st_mtim.tv_sec < gRunStart.tv_sec ||
                          (st.st_mtim.tv_sec == gRunStart.tv_sec && st.st_mtim.tv_nsec < gRunStart.tv_nsec));
        if (old && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Still the file we checked: not renamed away and replaced meanwhile.
            struct stat now {};
            if (::fstatat(dirFd, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
                now.st_ino == st.st_ino)
                ::unlinkat(dirFd, entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(folder);
}

void CopyFileContents(const std::string& From, int To, const std::string& Display) {
    int in = ::open(From.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw EFOpenError(Format(_("Cannot open file \"%s\". %s"), Display.c_str(), SysError(errno).c_str()));
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(in);
            throw EReadError(Format(_("Read error on \"%s\": %s"), Display.c_str(), SysError(err).c_str()));
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(To, buffer.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                int err = errno;
                ::close(in);
                throw EWriteError(Format(_("Write error on \"%s\": %s"), Display.c_str(), SysError(err).c_str()));
            }
            done += w;
        }
    }
    ::close(in);
    ::lseek(To, 0, SEEK_SET);
}

}  // namespace

namespace {
std::atomic<bool> gUseUnnamedFiles{true};
}

void TSafeFileWriter::SetUseUnnamedFiles(bool Value) { gUseUnnamedFiles = Value; }

void TSafeFileWriter::RemoveTemporaryFilesOnSignals() {
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndDie;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

TSafeFileWriter::TSafeFileWriter(const std::string& Target, bool CopyExisting) : FTarget(Target) {
    const fs::path resolved = ResolveLinks(fs::path(Target));
    FResolved = resolved.string();
    CheckReplaceable(Target, FResolved);
    fs::path dir = resolved.parent_path();
    if (dir.empty()) dir = ".";
    SweepStaleParts(dir);
    // An unnamed file vanishes with the process, however it ends.
    int fd = gUseUnnamedFiles ? ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) : -1;
    if (fd < 0) {
        const int err = gUseUnnamedFiles ? errno : EOPNOTSUPP;
        if (err == ENOENT || err == ENOTDIR || err == EACCES || err == EROFS || err == ENOSPC || err == EDQUOT)
            throw EFOpenError(Format(_("Cannot create file \"%s\". %s"), Target.c_str(), SysError(err).c_str()));
        THeldSignals held;
        FTempName = CreatePart(dir, resolved, fd, Target);
        FSlot = RegisterCleanup(FTempName);
    } else {
        ::flock(fd, LOCK_EX | LOCK_NB);
    }
    FHandle = fd;
    FStream = std::make_unique<TFileStream>(fd, Target);
    try {
        std::error_code ec;
        if (CopyExisting && fs::exists(resolved, ec)) CopyFileContents(FResolved, fd, Target);
    } catch (...) {
        FStream.reset();
        if (!FTempName.empty()) ::unlink(FTempName.c_str());
        UnregisterCleanup(FSlot);
        throw;
    }
}

TSafeFileWriter::~TSafeFileWriter() {
    FStream.reset();
    if (!FCommitted && !FTempName.empty()) ::unlink(FTempName.c_str());
    UnregisterCleanup(FSlot);
    ReleaseLock();
}

void TSafeFileWriter::ReleaseLock() {
    if (FLockHandle >= 0) ::close(FLockHandle);
    FLockHandle = -1;
}

void TSafeFileWriter::Commit() {
    Prepare();
    if (::rename(FTempName.c_str(), FResolved.c_str()) != 0) {
        const int err = errno;
        ::unlink(FTempName.c_str());
        UnregisterCleanup(FSlot);
        ReleaseLock();
        FTempName.clear();
        throw EWriteError(Format(_("Cannot create file \"%s\". %s"), FTarget.c_str(), SysError(err).c_str()));
    }
    UnregisterCleanup(FSlot);
    ReleaseLock();
    FCommitted = true;
}

void TSafeFileWriter::CommitTogether(const std::vector<TSafeFileWriter*>& Writers) {
    for (TSafeFileWriter* w : Writers)
        if (w) w->Prepare();
    THeldSignals held;
    for (TSafeFileWriter* w : Writers)
        if (w) w->Commit();
}

void TSafeFileWriter::Prepare() {
    if (FPrepared) return;
    // Keep the permissions (and, where allowed, the owner) of a file we replace.
    struct stat st {};
    const bool replacing = ::stat(FResolved.c_str(), &st) == 0;
    // A file we replace is on disk before the rename, so that a power loss leaves the old file
    // or the new one. A new file has nothing to lose, and a sync would wait for the disk on
    // every save.
    FStream->Flush(replacing);
    if (replacing) {
        ::fchmod(FHandle, st.st_mode & 07777);
        if (::fchown(FHandle, st.st_uid, st.st_gid) != 0) {}
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(FHandle, 0666 & ~mask);
    }
    const fs::path resolved(FResolved);
    fs::path dir = resolved.parent_path();
    if (dir.empty()) dir = ".";
    if (FTempName.empty()) {
        // Give the unnamed file a name just long enough to rename it over the target.
        THeldSignals held;
        int fd = FHandle;
        FTempName = CreatePart(dir, resolved, fd, FTarget);
        FSlot = RegisterCleanup(FTempName);
    }
    // The lock marks the named file as in use until it is renamed: another run's sweep leaves it.
    FLockHandle = ::fcntl(FHandle, F_DUPFD_CLOEXEC, 0);
    FStream->Close();  // what an unsynced file's storage reports comes now at the latest
    FStream.reset();
    FHandle = -1;
    FPrepared = true;
}

}  // namespace tessarin
