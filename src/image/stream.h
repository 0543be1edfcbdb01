// Byte streams used by every codec: files and memory blocks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessarin {

// Stream errors (short reads, failed writes, seeks) pass through the picture machinery unchanged.
class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;
    // Reads up to Count bytes; returns how many were read.
    virtual int64_t Read(void* Buffer, int64_t Count) = 0;
    // Writes up to Count bytes; returns how many were written.
    virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
    virtual int64_t Size() = 0;
    // Truncates or extends the stream.
    virtual void SetSize(int64_t NewSize) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }
    // Like Read/Write but raise EReadError/EWriteError when not all bytes could be moved.
    void ReadBuffer(void* Buffer, int64_t Count);
    void WriteBuffer(const void* Buffer, int64_t Count);
    // Copies Count bytes from Source (all of it from its start when Count is 0).
    int64_t CopyFrom(TStream& Source, int64_t Count);
};

enum class TFileMode {
    fmOpenRead,       // existing file, reading
    fmOpenReadWrite,  // existing file, reading and writing
    fmCreate,         // new or truncated file, reading and writing
};

// A file read and written through one buffer, so that codecs asking for a few bytes at a time
// (FreeImage's PNM reader asks for single bytes) cost no system call each. Reads fill the buffer
// from the file; writes collect in it and reach the file when it is full, before any read,
// seek elsewhere, size query or resize, on Flush and (errors then lost) on destruction.
class TFileStream : public TStream {
public:
    TFileStream(const std::string& FileName, TFileMode Mode);
    // Takes over an open handle (closed with the stream); FileName names it in messages.
    TFileStream(int Handle, const std::string& FileName);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t Size() override;
    void SetSize(int64_t NewSize) override;
    // Reads up to Count bytes at the file offset At, leaving the stream where it is, so that
    // several threads may read one file at once; returns how many were read. Raises EReadError,
    // and EStreamError while written bytes wait in the buffer.
    int64_t ReadAt(void* Buffer, int64_t Count, int64_t At) const;
    // Writes what is buffered and, with ToDisk, syncs the file to disk; raises EWriteError on
    // failure.
    void Flush(bool ToDisk = true);
    // Writes what is buffered and closes the file, raising what the system reports on closing.
    void Close();
    const std::string& FileName() const { return FFileName; }

    static constexpr int64_t kBufferSize = 64 * 1024;

private:
    void WritePending();
    void DropReadBuffer() { FBufferLength = 0; }
    int64_t OsRead(uint8_t* Buffer, int64_t Count, int64_t At);
    void OsWrite(const uint8_t* Buffer, int64_t Count, int64_t At);

    std::string FFileName;
    int FHandle = -1;
    bool FWritable = false;
    int64_t FPosition = 0;    // the stream's position
    int64_t FOsPosition = 0;  // the operating system's file offset
    std::unique_ptr<uint8_t[]> FBuffer;
    int64_t FBufferStart = 0;   // file offset of FBuffer[0]
    int64_t FBufferLength = 0;  // bytes of the file held for reading
    int64_t FPending = 0;       // bytes waiting to be written at FBufferStart
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> Data) : FData(std::move(Data)) {}

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t Size() override { return int64_t(FData.size()); }
    void SetSize(int64_t NewSize) override;

    uint8_t* Memory() { return FData.data(); }
    const std::vector<uint8_t>& Data() const { return FData; }
    std::vector<uint8_t>& Data() { return FData; }
    void LoadFromFile(const std::string& FileName);
    void SaveToFile(const std::string& FileName);

private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};

// Writes a file through a temporary file beside it and puts it in place on Commit, so that a
// failure or an interruption never leaves a half-written or destroyed target:
// - the temporary file has no name at all where the file system allows (O_TMPFILE); elsewhere it
//   is ".NAME.tessarin-part" beside the target, locked while in use, removed on SIGINT/SIGTERM
//   (RemoveTemporaryFilesOnSignals) and, when a killed run left it, by the next writer into that
//   folder;
// - a symbolic link is written through to its target; the replaced file keeps its permissions;
// - a target the user could not write directly (read-only, a folder, a device) is refused.
class TSafeFileWriter {
public:
    // CopyExisting: start from a copy of the existing target (for appending to it).
    explicit TSafeFileWriter(const std::string& Target, bool CopyExisting = false);
    ~TSafeFileWriter();  // discards the temporary file unless committed
    TSafeFileWriter(const TSafeFileWriter&) = delete;
    TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

    TFileStream& Stream() { return *FStream; }
    // The name the writer was given, and the file that Commit replaces (links followed).
    const std::string& Target() const { return FTarget; }
    const std::string& ResolvedTarget() const { return FResolved; }
    // The temporary file's name; empty while it has none.
    const std::string& TempName() const { return FTempName; }
    void Commit();
    // Everything of Commit but the rename: the file complete on disk under a temporary name.
    void Prepare();
    // Commits several files as one: each is prepared first, then all are renamed back to back
    // with SIGINT, SIGTERM and SIGHUP held back, so that an interrupt leaves all the old files or
    // all the new ones. (A power loss or SIGKILL between two renames can still mix them.)
    static void CommitTogether(const std::vector<TSafeFileWriter*>& Writers);

    // Installs SIGINT and SIGTERM handlers that remove the named temporary files of all live
    // writers and then end the program as the signal would have.
    static void RemoveTemporaryFilesOnSignals();
    // Whether unnamed temporary files are tried first (default); off, the named form that file
    // systems without O_TMPFILE get is used everywhere (for its tests).
    static void SetUseUnnamedFiles(bool Value);

private:
    void ReleaseLock();

    std::string FTarget;
    std::string FResolved;
    std::string FTempName;
    int FHandle = -1;  // owned by FStream
    int FSlot = -1;    // signal cleanup slot of FTempName
    int FLockHandle = -1;  // holds the temporary file's lock from Prepare to the rename
    std::unique_ptr<TFileStream> FStream;
    bool FCommitted = false;
    bool FPrepared = false;
};

}  // namespace tessarin
