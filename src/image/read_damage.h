// A file whose pixel data ends early (a cut download, a half-copied photo, a scan that stopped).
// Readers that can keep the rows before the damage call DataEndsEarly: it refuses the file with
// the reader's own message, unless the caller opened a TPartialReadScope on this thread, which
// takes the record instead; the reader then shows the rows it read and leaves the rest white.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessarin {

class TDibGraphic;

struct TReadDamage {
    int32_t RowsRead = 0;  // rows from the top that hold the file's pixels
    int32_t Rows = 0;      // rows the page declares
    int32_t Page = 1;      // the page it happened on
    std::string Detail;    // the reader's message, as it refuses the file otherwise
};

// While one lives, reads on this thread keep what they can of a cut file; the first damage is
// kept. Scopes nest: the inner one takes the records made while it lives.
class TPartialReadScope {
public:
    TPartialReadScope();
    ~TPartialReadScope();
    TPartialReadScope(const TPartialReadScope&) = delete;
    TPartialReadScope& operator=(const TPartialReadScope&) = delete;
    const std::optional<TReadDamage>& Damage() const { return FDamage; }

private:
    friend void DataEndsEarly(int32_t, int32_t, const std::string&);
    friend void SetReadingPage(int32_t);
    TPartialReadScope* FOuter;
    std::optional<TReadDamage> FDamage;
    int32_t FPage = 1;
};

// Raises EVadareduError(Detail) unless a TPartialReadScope lives on this thread.
void DataEndsEarly(int32_t RowsRead, int32_t Rows, const std::string& Detail);
// True while a TPartialReadScope lives on this thread (a reader may then take the longer road).
bool PartialReadAccepted();
// The page a multi-page read is at, for the record.
void SetReadingPage(int32_t Page);
// Rows From .. Height-1 (from the top) of Graphic become white (the nearest palette colour).
void WhitenRows(TDibGraphic& Graphic, int32_t From);

}  // namespace tessarin
