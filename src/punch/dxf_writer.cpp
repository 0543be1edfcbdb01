#include "punch/dxf_writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include <sys/mman.h>

#include "image/messages.h"
#include "image/stream.h"

namespace tessarin {

namespace {

constexpr char kHeader[] = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\n";
constexpr char kHoleStart[] = "CIRCLE\r\n8\r\nCONTOUR\r\n 10\r\n";
constexpr char kBeforeY[] = "\r\n 20\r\n";
constexpr char kBeforeRadius[] = "\r\n 30\r\n0.0\r\n 40\r\n";
constexpr char kHoleEnd[] = "\r\n0\r\n";
constexpr char kTrailer[] = "ENDSEC\r\n  0\r\nEOF\r\n";
constexpr char kOutlineStart[] =
    "POLYLINE\r\n8\r\nOUTLINE\r\n 66\r\n1\r\n 10\r\n0.0\r\n 20\r\n0.0\r\n 30\r\n0.0\r\n 70\r\n1\r\n0\r\n";
constexpr char kVertexStart[] = "VERTEX\r\n8\r\nOUTLINE\r\n 10\r\n";
constexpr char kVertexEnd[] = "\r\n 30\r\n0.0\r\n0\r\n";
constexpr char kOutlineEnd[] = "SEQEND\r\n8\r\nOUTLINE\r\n0\r\n";

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

template <size_t N>
constexpr size_t Len(const char (&)[N]) { return N - 1; }

}  // namespace

size_t FormatHundredths(int64_t Hundredths, char* Out) {
    char* p = Out;
    uint64_t n = uint64_t(Hundredths);
    if (Hundredths < 0) {
        *p++ = '-';
        n = 0 - n;
    }
    uint64_t whole = n / 100;
    unsigned frac = unsigned(n % 100);
    // The digits of the whole part go straight to their places, two at a time from the right; a
    // copy from a buffer just written would wait for those small stores to land.
    int count = 1;
    for (uint64_t power = 10; count < 20 && whole >= power; power *= 10) ++count;
    p += count;
    char* d = p;
    while (whole >= 100) {
        d -= 2;
        std::memcpy(d, kDigitPairs + 2 * (whole % 100), 2);
        whole /= 100;
    }
    if (whole >= 10) {
        d -= 2;
        std::memcpy(d, kDigitPairs + 2 * whole, 2);
    } else {
        *--d = char('0' + whole);
    }
    *p++ = '.';
    std::memcpy(p, kDigitPairs + 2 * frac, 2);
    return size_t(p + 2 - Out);
}

size_t FormatTwoDecimals(float Value, char* Out) {
    // A float times 100 is exact in a double (24 + 7 bits), so rounding it decides the digits.
    const double scaled = double(Value) * 100.0;
    int64_t n;
    if (std::fabs(scaled) < 0x1p52) {
        // Adding the half is exact here (at most 53 significant bits), so truncating rounds
        // ties away from zero without a call into the maths library.
        n = int64_t(scaled + std::copysign(0.5, scaled));
    } else {
        const double hundredths = std::round(scaled);
        if (!(std::fabs(hundredths) < 9.0e18)) {
            // Huge or not finite: to_chars is locale-free as well.
            auto [end, ec] = std::to_chars(Out, Out + 47, double(Value), std::chars_format::fixed, 2);
            return ec == std::errc() ? size_t(end - Out) : 0;
        }
        n = int64_t(hundredths);
    }
    return FormatHundredths(n, Out);
}

std::string FormatTwoDecimals(float Value) {
    char buf[48];
    return std::string(buf, FormatTwoDecimals(Value, buf));
}

std::string DxfFileName(const std::string& FileName) {
    size_t slash = FileName.find_last_of('/');
    size_t dot = FileName.find_last_of('.');
    size_t stemEnd = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : FileName.size();
    return FileName.substr(0, stemEnd) + ".Dxf";
}

// Full buffers go to the file on a thread of their own, one at a time, while the caller fills
// the next: formatting the holes and copying the text into the file overlap.
class TDxfWriter::TWriteBehind {
public:
    explicit TWriteBehind(TStream& Stream) : FStream(Stream), FThread([this] { Run(); }) {}
    // A buffer still pending is written first (into a file that is then discarded).
    ~TWriteBehind() {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FStop = true;
        }
        FWake.notify_all();
        FThread.join();
    }
    TWriteBehind(const TWriteBehind&) = delete;
    TWriteBehind& operator=(const TWriteBehind&) = delete;

    // Hands over the first Used bytes of Buffer, which gets the previous buffer in exchange once
    // that one is written; raises what writing it raised.
    void Write(TBuffer& Buffer, size_t Used) {
        std::unique_lock<std::mutex> lock(FLock);
        WaitLocked(lock);
        FPending.swap(Buffer);
        FPendingUsed = Used;
        FBusy = true;
        lock.unlock();
        FWake.notify_all();
    }
    // Waits until everything handed over is written; raises what writing it raised.
    void Wait() {
        std::unique_lock<std::mutex> lock(FLock);
        WaitLocked(lock);
    }

private:
    void WaitLocked(std::unique_lock<std::mutex>& Lock) {
        FDone.wait(Lock, [this] { return !FBusy; });
        if (FFailure) std::rethrow_exception(std::exchange(FFailure, nullptr));
    }
    void Run() {
        std::unique_lock<std::mutex> lock(FLock);
        for (;;) {
            FWake.wait(lock, [this] { return FBusy || FStop; });
            if (!FBusy) return;
            lock.unlock();
            std::exception_ptr failure;
            try {
                FStream.WriteBuffer(FPending.get(), int64_t(FPendingUsed));
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            FFailure = failure;
            FBusy = false;
            FDone.notify_all();
        }
    }

    TStream& FStream;
    std::mutex FLock;
    std::condition_variable FWake, FDone;
    TBuffer FPending;
    size_t FPendingUsed = 0;
    bool FBusy = false, FStop = false;
    std::exception_ptr FFailure;
    std::thread FThread;  // last: starts once the rest is set up
};

void TDxfBufferDeleter::operator()(char* p) const {
    if (MappedSize) ::munmap(p, MappedSize);
    else delete[] p;
}

// Page by page, faulting in a fresh megabyte costs more than formatting the holes that fill it
// (a fault is dear on virtual machines): big buffers come with their pages already mapped.
TDxfWriter::TBuffer TDxfWriter::AllocateBuffer(size_t Size) {
    if (Size >= (size_t(256) << 10)) {
        void* p = ::mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p != MAP_FAILED) return TBuffer(static_cast<char*>(p), TDxfBufferDeleter{Size});
    }
    return TBuffer(new char[Size]);
}

TDxfWriter::TDxfWriter(size_t BufferSize) : FBufferSize(std::max<size_t>(BufferSize, 4096)) {}
TDxfWriter::~TDxfWriter() = default;

std::string TDxfWriter::BeginDxf(const std::string& FileName) {
    BeginDxfExact(DxfFileName(FileName));
    return FFileName;
}

void TDxfWriter::BeginDxfExact(const std::string& FileName) {
    FWriteBehind.reset();
    FWriter.reset();
    FBuffer.reset();
    FRoom = 0;
    FUsed = 0;
    FFlushed = 0;
    FFileName = FileName;
    FWriter = std::make_unique<TSafeFileWriter>(FileName);
    FBuffer = AllocateBuffer(FBufferSize);
    FRoom = FBufferSize;
    Put(kHeader, Len(kHeader));
}

// One CIRCLE entity; X and Y put their numbers at the place given and return their length.
template <typename TX, typename TY>
void TDxfWriter::PutHole(const TX& X, const TY& Y, std::string_view RadiusText) {
    // A radius text is a few characters; anything longer than a line is cut.
    RadiusText = RadiusText.substr(0, std::min<size_t>(RadiusText.size(), 64));
    // One hole is at most ~220 bytes; make room once instead of checking every piece.
    if (FUsed + 256 > FRoom) FlushBuffer();
    char* p = FBuffer.get() + FUsed;
    std::memcpy(p, kHoleStart, Len(kHoleStart));
    p += Len(kHoleStart);
    p += X(p);
    std::memcpy(p, kBeforeY, Len(kBeforeY));
    p += Len(kBeforeY);
    p += Y(p);
    std::memcpy(p, kBeforeRadius, Len(kBeforeRadius));
    p += Len(kBeforeRadius);
    std::memcpy(p, RadiusText.data(), RadiusText.size());
    p += RadiusText.size();
    std::memcpy(p, kHoleEnd, Len(kHoleEnd));
    p += Len(kHoleEnd);
    FUsed = size_t(p - FBuffer.get());
}

void TDxfWriter::WriteDxfHole(float X, float Y, std::string_view RadiusText) {
    const uint32_t bits = std::bit_cast<uint32_t>(Y);
    if (FYLength == 0 || bits != FLastYBits || Yref != FLastYref) {
        // Yref - Y in extended precision, rounded to a float.
        const float y = float(static_cast<long double>(Yref) - static_cast<long double>(Y));
        const size_t n = FormatTwoDecimals(y, FYText);
        FYLength = uint8_t(n);
        FLastYBits = bits;
        FLastYref = Yref;
        if (n == 0) {
            // Nothing to keep (a number to_chars could not write): written as it comes.
            PutHole([X](char* Out) { return FormatTwoDecimals(X, Out); }, [](char*) { return size_t(0); }, RadiusText);
            return;
        }
    }
    PutHole([X](char* Out) { return FormatTwoDecimals(X, Out); },
            [this](char* Out) {
                std::memcpy(Out, FYText, sizeof(FYText));
                return size_t(FYLength);
            },
            RadiusText);
}

void TDxfWriter::WriteDxfHoleAt(int64_t X, int64_t Y, std::string_view RadiusText) {
    PutHole([X](char* Out) { return FormatHundredths(X, Out); }, [Y](char* Out) { return FormatHundredths(Y, Out); },
            RadiusText);
}

void TDxfWriter::WriteDxfOutline(int64_t Left, int64_t Bottom, int64_t Right, int64_t Top) {
    // A closed R12 polyline: the entity every reader of a file without a header takes.
    Put(kOutlineStart, Len(kOutlineStart));
    const int64_t corners[4][2] = {{Left, Bottom}, {Right, Bottom}, {Right, Top}, {Left, Top}};
    char number[48];
    for (const auto& corner : corners) {
        Put(kVertexStart, Len(kVertexStart));
        Put(number, FormatHundredths(corner[0], number));
        Put(kBeforeY, Len(kBeforeY));
        Put(number, FormatHundredths(corner[1], number));
        Put(kVertexEnd, Len(kVertexEnd));
    }
    Put(kOutlineEnd, Len(kOutlineEnd));
}

void TDxfWriter::EndDxf() {
    FinishDxf();
    CommitDxf();
}

void TDxfWriter::FinishDxf() {
    Put(kTrailer, Len(kTrailer));
    FlushBuffer();
    if (FWriteBehind) FWriteBehind->Wait();
    FWriteBehind.reset();
    FBuffer.reset();
    FRoom = 0;
}

TSafeFileWriter& TDxfWriter::File() {
    if (!FWriter) throw EWriteError(_("DXF file not open"));
    return *FWriter;
}

void TDxfWriter::CommitDxf() {
    if (!FWriter) throw EWriteError(_("DXF file not open"));
    FWriter->Commit();
    FWriter.reset();
}

void TDxfWriter::FlushBuffer() {
    if (!FWriter) throw EWriteError(_("DXF file not open"));
    if (FUsed) {
        if (!FWriteBehind) FWriteBehind = std::make_unique<TWriteBehind>(FWriter->Stream());
        FWriteBehind->Write(FBuffer, FUsed);
    }
    if (!FBuffer) FBuffer = AllocateBuffer(FBufferSize);
    FRoom = FBufferSize;
    FFlushed += int64_t(FUsed);
    FUsed = 0;
}

}  // namespace tessarin
