// DXF output of a hole pattern: one ENTITIES section of CIRCLE entities on layer "CONTOUR".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin {

class TSafeFileWriter;

// Fixed-point text with exactly two decimals and "." whatever the locale: 7 -> "7.00",
// -0.25 -> "-0.25". Ties round away from zero. Out needs room for 48 characters.
size_t FormatTwoDecimals(float Value, char* Out);
// Hundredths as a number with two decimals: 1234 -> "12.34", -5 -> "-0.05". Out needs 48 characters.
size_t FormatHundredths(int64_t Hundredths, char* Out);
std::string FormatTwoDecimals(float Value);

// FileName with its extension replaced by ".Dxf" (appended when there is none).
std::string DxfFileName(const std::string& FileName);

struct TDxfBufferDeleter {
    size_t MappedSize = 0;  // 0: from new[]
    void operator()(char* p) const;
};

class TDxfWriter {
public:
    static constexpr size_t kDefaultBufferSize = size_t(1) << 20;

    // Text collects in buffers of BufferSize bytes (two while one is being written); a run that
    // writes many files at once takes smaller ones.
    explicit TDxfWriter(size_t BufferSize = kDefaultBufferSize);
    ~TDxfWriter();  // a file not ended with EndDxf is discarded
    TDxfWriter(const TDxfWriter&) = delete;
    TDxfWriter& operator=(const TDxfWriter&) = delete;

    // Y is written as Yref - Y: the picture height in pixels, not scaled by the factor.
    int32_t Yref = 0;

    // Starts DxfFileName(FileName) and writes the header; returns the name written.
    std::string BeginDxf(const std::string& FileName);
    // Starts exactly FileName (for callers that chose the name themselves).
    void BeginDxfExact(const std::string& FileName);
    void WriteDxfHole(float X, float Y, std::string_view RadiusText);
    // A hole at drawing coordinates given in hundredths of a millimetre, written as they are.
    void WriteDxfHoleAt(int64_t X, int64_t Y, std::string_view RadiusText);
    // The sheet's rectangle (hundredths, drawing coordinates) as a closed polyline on layer
    // "OUTLINE"; written before the holes, so that nesting software meets the contour first.
    void WriteDxfOutline(int64_t Left, int64_t Bottom, int64_t Right, int64_t Top);
    // Writes the trailer and puts the file in place of any file of that name.
    void EndDxf();
    // EndDxf in two steps, for a run that puts several files in place only once all are complete:
    // the trailer, then the file in place.
    void FinishDxf();
    void CommitDxf();
    // The file being written, for a caller that commits it with others.
    TSafeFileWriter& File();

    const std::string& FileName() const { return FFileName; }
    bool Active() const { return bool(FWriter); }
    // Bytes written so far, buffered ones included.
    int64_t BytesWritten() const { return FFlushed + int64_t(FUsed); }

private:
    void Put(const char* Text, size_t Length) {
        if (FUsed + Length > FRoom) FlushBuffer();
        std::copy(Text, Text + Length, FBuffer.get() + FUsed);
        FUsed += Length;
    }
    void FlushBuffer();
    template <typename TX, typename TY>
    void PutHole(const TX& X, const TY& Y, std::string_view RadiusText);
    class TWriteBehind;
    // A text buffer; big ones are mapped with their pages in place (see AllocateBuffer).
    using TBuffer = std::unique_ptr<char[], TDxfBufferDeleter>;
    static TBuffer AllocateBuffer(size_t Size);

    std::string FFileName;
    std::unique_ptr<TSafeFileWriter> FWriter;
    std::unique_ptr<TWriteBehind> FWriteBehind;  // ends before FWriter, whose stream it writes
    size_t FBufferSize;
    TBuffer FBuffer;  // not cleared: every byte is written before it is read
    size_t FRoom = 0;                 // FBuffer's size; 0 while there is none
    size_t FUsed = 0;
    int64_t FFlushed = 0;
    // The text of the last Y written and what it was made from: the holes of a row share it.
    uint32_t FLastYBits = 0;
    int32_t FLastYref = 0;
    uint8_t FYLength = 0;  // 0: nothing kept
    char FYText[48] = {};
};

}  // namespace tessarin
