#include "image/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace tessarin {

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
    if (Count > 0 && Read(Buffer, Count) != Count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
    if (Count > 0 && Write(Buffer, Count) != Count) throw EWriteError("Stream write error");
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
    FHandle = ::open(FileName.c_str(), flags, 0666);
    if (FHandle < 0) {
        const char* what = Mode == TFileMode::fmCreate ? "Cannot create file" : "Cannot open file";
        throw EFOpenError(std::string(what) + " \"" + FileName + "\". " + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(FHandle);
        FHandle = -1;
        throw EFOpenError("Cannot open file \"" + FileName + "\". " + std::strerror(EISDIR));
    }
}

TFileStream::~TFileStream() {
    if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
    int64_t done = 0;
    auto* p = static_cast<uint8_t*>(Buffer);
    while (done < Count) {
        ssize_t n = ::read(FHandle, p + done, size_t(Count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EReadError("Read error on \"" + FFileName + "\": " + std::strerror(errno));
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
    int64_t done = 0;
    auto* p = static_cast<const uint8_t*>(Buffer);
    while (done < Count) {
        ssize_t n = ::write(FHandle, p + done, size_t(Count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EWriteError("Write error on \"" + FFileName + "\": " + std::strerror(errno));
        }
        done += n;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    int whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET : Origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(FHandle, off_t(Offset), whence);
    if (r < 0) throw EStreamError("Seek error on \"" + FFileName + "\": " + std::strerror(errno));
    return int64_t(r);
}

int64_t TFileStream::Size() {
    struct stat st {};
    if (::fstat(FHandle, &st) != 0) throw EStreamError("Cannot query \"" + FFileName + "\": " + std::strerror(errno));
    return int64_t(st.st_size);
}

void TFileStream::SetSize(int64_t NewSize) {
    if (::ftruncate(FHandle, off_t(NewSize)) != 0)
        throw EWriteError("Cannot resize \"" + FFileName + "\": " + std::strerror(errno));
    if (Position() > NewSize) SetPosition(NewSize);
}

void TFileStream::Flush() {
    if (::fsync(FHandle) != 0 && errno != EINVAL)
        throw EWriteError("Write error on \"" + FFileName + "\": " + std::strerror(errno));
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

TSafeFileWriter::TSafeFileWriter(const std::string& Target, bool CopyExisting) : FTarget(Target) {
    fs::path target(Target);
    fs::path dir = target.parent_path();
    std::random_device rd;
    for (int attempt = 0;; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".tmp%08x", unsigned(rd()));
        FTempName = (dir / ("." + target.filename().string() + suffix)).string();
        int fd = ::open(FTempName.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        if (errno != EEXIST || attempt > 100)
            throw EFOpenError("Cannot create file \"" + Target + "\". " + std::strerror(errno));
    }
    try {
        if (CopyExisting) {
            std::error_code ec;
            fs::copy_file(target, FTempName, fs::copy_options::overwrite_existing, ec);
            if (ec) throw EFOpenError("Cannot open file \"" + Target + "\". " + ec.message());
            FStream = std::make_unique<TFileStream>(FTempName, TFileMode::fmOpenReadWrite);
        } else {
            FStream = std::make_unique<TFileStream>(FTempName, TFileMode::fmCreate);
        }
    } catch (...) {
        ::unlink(FTempName.c_str());
        throw;
    }
}

TSafeFileWriter::~TSafeFileWriter() {
    FStream.reset();
    if (!FCommitted) ::unlink(FTempName.c_str());
}

void TSafeFileWriter::Commit() {
    FStream->Flush();
    // Keep the permissions of a file we replace.
    struct stat st {};
    if (::stat(FTarget.c_str(), &st) == 0) ::chmod(FTempName.c_str(), st.st_mode & 07777);
    else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(FTempName.c_str(), 0666 & ~mask);
    }
    FStream.reset();
    if (::rename(FTempName.c_str(), FTarget.c_str()) != 0)
        throw EWriteError("Cannot create file \"" + FTarget + "\". " + std::strerror(errno));
    FCommitted = true;
}

}  // namespace tessarin
