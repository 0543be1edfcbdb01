// libtessarin-tiff.so: libtiff and the codecs it loads in turn (WebP, ZSTD, LZMA, LERC, JBIG,
// JPEG), opened with the first TIFF, so that a start that reads no TIFF does not pay for them.
#include <tiffio.h>


#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "formats/decode_limits.h"
#include "formats/freeimage_bridge.h"
#include "formats/tiff_directory.h"
#include "image/module_abi.h"
#include "image/errors.h"
#include "image/messages.h"
#include "image/string_format.h"

namespace tessarin {

namespace {

// libtiff client procedures over a TStream whose file starts at Base.
struct TTiffClient {
    // The stream that libtiff reads and writes through; it stays owned by the caller.
    TStream* Stream;
    // The stream position where the TIFF file begins; every offset libtiff sees is relative to it.
    int64_t Base;
    // The first exception thrown by a client procedure, kept here because it cannot cross
    // libtiff's C code; callers rethrow it after the libtiff call so that the real cause wins over
    // a generic message.
    std::exception_ptr Error;
};

// Returns -1 on an exception, which libtiff treats as a failed read; only the first exception is
// kept.
tmsize_t ClientRead(thandle_t h, void* buf, tmsize_t size) {
    auto* c = static_cast<TTiffClient*>(h);
    try {
        return tmsize_t(c->Stream->Read(buf, int64_t(size)));
    } catch (...) {
        if (!c->Error) c->Error = std::current_exception();
        return -1;
    }
}

tmsize_t ClientWrite(thandle_t h, void* buf, tmsize_t size) {
    auto* c = static_cast<TTiffClient*>(h);
    try {
        return tmsize_t(c->Stream->Write(buf, int64_t(size)));
    } catch (...) {
        if (!c->Error) c->Error = std::current_exception();
        return -1;
    }
}

// SEEK_SET is relative to Base, while SEEK_CUR and SEEK_END give absolute stream positions; the
// result is turned back into a file offset. Example: Base 100 and SEEK_SET 8 move the stream to
// 108 and return 8.
toff_t ClientSeek(thandle_t h, toff_t off, int whence) {
    auto* c = static_cast<TTiffClient*>(h);
    try {
        int64_t target;
        switch (whence) {
            case SEEK_SET: target = c->Base + int64_t(off); break;
            case SEEK_CUR: target = c->Stream->Position() + int64_t(off); break;
            case SEEK_END: target = c->Stream->Size() + int64_t(off); break;
            default: return toff_t(-1);
        }
        // A target before Base would land outside the embedded file, so it fails as libtiff's -1.
        if (target < c->Base) return toff_t(-1);
        return toff_t(c->Stream->Seek(target, TSeekOrigin::soBeginning) - c->Base);
    } catch (...) {
        if (!c->Error) c->Error = std::current_exception();
        return toff_t(-1);
    }
}

// Closing does nothing, because the stream belongs to the caller.
int ClientClose(thandle_t) { return 0; }

// Reports the size of the file from Base on; it reports 0 if the stream throws.
toff_t ClientSize(thandle_t h) {
    auto* c = static_cast<TTiffClient*>(h);
    try {
        return toff_t(c->Stream->Size() - c->Base);
    } catch (...) {
        if (!c->Error) c->Error = std::current_exception();
        return 0;
    }
}

// Returning 0 refuses mapping, so libtiff reads through ClientRead.
int ClientMap(thandle_t, void**, toff_t*) { return 0; }
void ClientUnmap(thandle_t, void*, toff_t) {}

// The deleter for TTiffHandle; it closes only a handle that was actually opened.
struct TTiffCloser {
    void operator()(TIFF* t) const {
        if (t) TIFFClose(t);
    }
};
using TTiffHandle = std::unique_ptr<TIFF, TTiffCloser>;

// libtiff only reads and writes tags it knows; ours is made known to every file it opens.
TIFFExtendProc ParentTagExtender = nullptr;

// Registers the annotations tag as a custom ASCII field on each file libtiff opens, then calls the
// extender that was installed before, so any earlier extension keeps working.
void AnnotationsTagExtender(TIFF* Tif) {
    static const TIFFFieldInfo fields[] = {{kTiffAnnotationsTag, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM,
                                            1, 0, const_cast<char*>("TessarinAnnotations")}};
    TIFFMergeFieldInfo(Tif, fields, 1);
    if (ParentTagExtender) ParentTagExtender(Tif);
}

TTiffHandle Open(TTiffClient& Client, const char* Mode) {
    EnsureFreeImage();  // installs the libtiff message handlers
    static std::once_flag extender;
    // The extender is installed exactly once; a second install would make ParentTagExtender point
    // to AnnotationsTagExtender itself, which would then call itself without end.
    std::call_once(extender, [] { ParentTagExtender = TIFFSetTagExtender(AnnotationsTagExtender); });
    // The "m" in the modes passed by callers turns off memory mapping; a failed open leaves the
    // handle empty.
    return TTiffHandle(TIFFClientOpen("stream", Mode, &Client, ClientRead, ClientWrite, ClientSeek,
                                                ClientClose, ClientSize, ClientMap, ClientUnmap));
}

// Takes FreeImage's pending message, so it is reported once and then cleared.
std::string Detail() { return LibraryDetail(TakeFreeImageMessage()); }

// Whether the directory at Offset holds an entry for Tag (libtiff fills in a default compression).
bool DirectoryHasTag(TStream& Stream, int64_t Base, bool BigTiff, bool Swab, uint64_t Offset, uint16_t Tag) {
    // The words are swapped when the file's byte order differs from the machine's.
    auto u16 = [&](const uint8_t* p) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return Swab ? uint16_t((v >> 8) | (v << 8)) : v;
    };
    // A directory starts with its entry count (8 bytes in BigTIFF, 2 in classic TIFF), followed by
    // entries of 20 or 12 bytes whose first 2 bytes are the tag.
    Stream.SetPosition(Base + int64_t(Offset));
    uint64_t count = 0;
    uint8_t b[8] = {};
    if (BigTiff) {
        Stream.ReadBuffer(b, 8);
        std::memcpy(&count, b, 8);
        if (Swab) count = __builtin_bswap64(count);
    } else {
        Stream.ReadBuffer(b, 2);
        count = u16(b);
    }
    const int entrySize = BigTiff ? 20 : 12;
    std::vector<uint8_t> entry(static_cast<size_t>(entrySize));
    // At most 65536 entries are scanned, which bounds the work on a count from a damaged file; a
    // short read ends the search with false.
    for (uint64_t i = 0; i < count && i < 65536; ++i) {
        if (Stream.Read(entry.data(), entrySize) != entrySize) return false;
        if (u16(entry.data()) == Tag) return true;
    }
    return false;
}

// What FreeImage would trip over in the current directory, checked from the tags alone: the size
// against the limit, a compression libtiff cannot decode, a layout FreeImage does not handle, and
// strips or tiles that lie outside the file or cannot hold the rows they promise. Strips of a cut
// file: RowsInFile gets the rows of the strips before the first one the file does not hold.
std::string PageFault(TIFF* Tif, int32_t Page, uint64_t FileSize, std::optional<uint32_t>& RowsInFile) {
    // Returns an empty string when the page looks readable, otherwise the message describing the
    // first fault found.
    const std::string page = Format(_("TIFF page %d"), int(Page));
    const auto cannot = [&](const std::string& Why) {
        return Format(_("%s cannot be read: %s"), page.c_str(), Why.c_str());
    };
    uint32_t width = 0, height = 0;
    TIFFGetField(Tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(Tif, TIFFTAG_IMAGELENGTH, &height);
    // A size over the limit becomes the returned fault instead of an exception.
    try {
        CheckPictureSize(width, height, page);
    } catch (const std::exception& e) {
        return e.what();
    }
    // These defaults (uncompressed, contiguous, 1 sample of 1 bit) apply when a tag is absent.
    uint16_t compression = 1, planar = PLANARCONFIG_CONTIG, bits = 1, samples = 1;
    TIFFGetField(Tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(Tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(Tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(Tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (!TIFFIsCODECConfigured(compression)) return cannot(Format(_("unknown compression %d"), int(compression)));
    const bool ccitt = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
                       compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW;
    // The fax coders hold one 1-bit sample per pixel; given more, FreeImage ends the program.
    if (ccitt && (bits != 1 || samples != 1))
        return cannot(Format(_("CCITT compression holds 1 sample of 1 bit per pixel, the page declares %s of %s"),
                             Format(_n("%d sample", "%d samples", samples), int(samples)).c_str(),
                             Format(_n("%d bit", "%d bits", bits), int(bits)).c_str()));
    // Separate planes with samples narrower than a byte are refused.
    if (planar == PLANARCONFIG_SEPARATE && bits < 8)
        return cannot(Format(_("%d-bit samples in separate planes are not supported"), int(bits)));
    const bool tiled = TIFFIsTiled(Tif);
    // "strip 3", "it has no tiles": the words of the two layouts.
    const char* part = tiled ? _("tile %u") : _("strip %u");
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    // Missing offset or byte-count arrays mean there is no pixel data to locate.
    if (!TIFFGetField(Tif, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) || !offsets ||
        !TIFFGetField(Tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts)
        return cannot(tiled ? _("it has no tiles") : _("it has no strips"));
    const uint32_t n = tiled ? TIFFNumberOfTiles(Tif) : TIFFNumberOfStrips(Tif);
    uint64_t total = 0;
    // Each strip or tile is checked in order, and the first fault ends the check. The test counts
    // > FileSize - offset cannot overflow, because the offset was first checked against FileSize.
    for (uint32_t i = 0; i < n; ++i) {
        const std::string which = Format(part, unsigned(i + 1));
        if (offsets[i] == 0) return cannot(Format(_("%s starts at offset 0"), which.c_str()));
        if (counts[i] == 0) return cannot(Format(_("%s is empty"), which.c_str()));
        if (offsets[i] > FileSize || counts[i] > FileSize - offsets[i]) {
            const std::string fault = cannot(Format(_("%s lies outside the file"), which.c_str()));
            uint32_t rowsPerStrip = height;
            TIFFGetFieldDefaulted(Tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
            // Only contiguous strips with a row count can give a partial page; tiles, separate
            // planes or 0 rows per strip report the fault alone.
            if (tiled || planar != PLANARCONFIG_CONTIG || rowsPerStrip == 0) return fault;
            try {
                // The whole page must still fit in memory before a partial load is offered.
                CheckMemoryAvailable(width, height, TIFFScanlineSize64(Tif) * height, page);
            } catch (const std::exception& e) {
                return e.what();
            }
            // Rows of the strips before the first missing one. Example: 16 rows per strip and
            // strip index 5 outside the file give RowsInFile = min(80, height).
            RowsInFile = uint32_t(std::min<uint64_t>(uint64_t(i) * rowsPerStrip, height));
            return fault;
        }
        total += counts[i];
    }
    // The decoded size of the page. With separate planes each sample has its own rows, hence the
    // factor. Example: contiguous RGB, 8 bits, width 100 and height 10 give 300 × 10 = 3000 bytes.
    const uint64_t needed = TIFFScanlineSize64(Tif) * height * (planar == PLANARCONFIG_SEPARATE ? samples : 1);
    // Only uncompressed strips can be held to the decoded size; for the example above, strips
    // totalling 2999 bytes are a fault.
    if (compression == COMPRESSION_NONE && !tiled) {
        if (total < needed)
            return Format(_("%s promises %u x %u pixels (%s bytes), its strips hold %s bytes"), page.c_str(), width,
                          height, GroupedNumber(needed).c_str(), GroupedNumber(total).c_str());
    }
    // FreeImage takes the memory of the whole page before it decodes a strip: the coded data must
    // be able to fill it. Each coder's most bytes out for one byte in.
    try {
        switch (compression) {
            case COMPRESSION_PACKBITS: CheckCodedDataSize(width, height, needed, total, 64, "PackBits", page); break;
            case COMPRESSION_LZW:  // a 12-bit code for a string of at most 4096 bytes
                CheckCodedDataSize(width, height, needed, total, 2731, "LZW", page);
                break;
            case COMPRESSION_ADOBE_DEFLATE:
            case COMPRESSION_DEFLATE: CheckCodedDataSize(width, height, needed, total, 1032, "Deflate", page); break;
            case COMPRESSION_OJPEG:
            case COMPRESSION_JPEG:  // one bit or more for each 8 x 8 block of each sample
                // JPEG's bound grows with the number of samples per pixel.
                CheckCodedDataSize(width, height, needed, total, 1024 * samples, "JPEG", page);
                break;
            default:
                // Every coded row of a fax page takes one bit or more.
                if (ccitt) CheckCodedDataSize(width, height, needed, total, 8 * needed / height, "CCITT", page);
                break;
        }
        // The memory check runs last, once the coded data could plausibly fill the page.
        CheckMemoryAvailable(width, height, needed, page);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// The values of Tag as written in the directory at Offset (libtiff repairs a byte count of 0 by
// estimating one, which would hide a damaged file). Empty when the tag is absent.
std::vector<uint64_t> RawTagValues(TStream& Stream, int64_t Base, bool BigTiff, bool Swab, uint64_t Offset,
                                   uint16_t Tag) {
    // Reads an unsigned integer of the given number of bytes in the file's byte order.
    auto get = [Swab](const uint8_t* p, int bytes) {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint64_t(p[Swab ? bytes - 1 - i : i]) << (8 * i);
        return v;
    };
    std::vector<uint64_t> values;
    Stream.SetPosition(Base + int64_t(Offset));
    uint8_t b[8] = {};
    const int countBytes = BigTiff ? 8 : 2, entrySize = BigTiff ? 20 : 12, valueBytes = BigTiff ? 8 : 4;
    if (Stream.Read(b, countBytes) != countBytes) return values;
    const uint64_t entries = get(b, countBytes);
    std::vector<uint8_t> entry(static_cast<size_t>(entrySize));
    for (uint64_t i = 0; i < entries && i < 65536; ++i) {
        if (Stream.Read(entry.data(), entrySize) != entrySize) return values;
        if (get(entry.data(), 2) != Tag) continue;
        const uint64_t type = get(entry.data() + 2, 2);
        const uint64_t count = get(entry.data() + 4, BigTiff ? 8 : 4);
        // Only the TIFF types SHORT (3), LONG (4) and LONG8 (16) are decoded; any other type
        // yields an empty result.
        const int size = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
        // A count of 0 or above 2^20 is treated as damage and gives no values.
        if (size == 0 || count == 0 || count > (1u << 20)) return values;
        std::vector<uint8_t> data(size_t(count) * size_t(size));
        const uint8_t* field = entry.data() + 4 + (BigTiff ? 8 : 4);
        // Values that fit in the entry's value field are stored inline; otherwise the field holds
        // their offset relative to Base.
        if (data.size() <= size_t(valueBytes)) {
            std::memcpy(data.data(), field, data.size());
        } else {
            Stream.SetPosition(Base + int64_t(get(field, valueBytes)));
            if (Stream.Read(data.data(), int64_t(data.size())) != int64_t(data.size())) return values;
        }
        // The values of the first entry that matches Tag are returned; later duplicates are
        // ignored.
        for (uint64_t k = 0; k < count; ++k) values.push_back(get(data.data() + k * uint64_t(size), size));
        return values;
    }
    return values;
}

// The ASCII tags whose text ReadPageTags collects, including the program's own annotations tag.
const uint32_t kTextTags[] = {TIFFTAG_SOFTWARE, TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION,
                              TIFFTAG_MAKE,     TIFFTAG_MODEL,        TIFFTAG_PAGENAME,
                              TIFFTAG_ARTIST,   TIFFTAG_HOSTCOMPUTER, TIFFTAG_DATETIME,
                              kTiffAnnotationsTag};

// Page is 1-based. The stream position is restored on every exit, both after success and before an
// exception is rethrown.
TTiffPageTags ReadPageTags(TStream& Stream, int32_t Page) {
    const int64_t start = Stream.Position();
    TTiffPageTags tags;
    TTiffClient client{&Stream, start, nullptr};
    try {
        // Clears any earlier FreeImage message, so Detail reports only what this open produced.
        TakeFreeImageMessage();
        TTiffHandle tif = Open(client, "rm");
        // An exception caught from the stream takes precedence over the generic directory message.
        if (!tif || Page < 1 || !TIFFSetDirectory(tif.get(), tdir_t(Page - 1))) {
            if (client.Error) std::rethrow_exception(client.Error);
            throw EVadareduError(_("Unable to read the TIFF directory") + Detail());
        }
        uint16_t v16 = 0;
        if (TIFFGetField(tif.get(), TIFFTAG_ORIENTATION, &v16)) tags.Orientation = v16;
        uint16_t compression = 1;
        TIFFGetField(tif.get(), TIFFTAG_COMPRESSION, &compression);
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &tags.Height);
        // The file size is measured from start, matching the offsets libtiff reports.
        tags.Fault = PageFault(tif.get(), Page, uint64_t(Stream.Size() - start), tags.RowsInFile);
        // The directory offset and byte order are saved before the handle closes, because the raw
        // readers below need them.
        const uint64_t dirOffset = TIFFCurrentDirOffset(tif.get());
        const bool big = TIFFIsBigTIFF(tif.get()), swab = TIFFIsByteSwapped(tif.get());
        for (uint32_t tag : kTextTags) {
            char* text = nullptr;
            if (TIFFGetField(tif.get(), tag, &text) && text) tags.Text[tag] = text;
        }
        // The handle is closed before the stream is read directly, so libtiff and the raw readers
        // never move the stream in turn.
        tif.reset();
        // Compression is reported only when the directory really holds the tag; otherwise the
        // value is libtiff's default.
        if (DirectoryHasTag(Stream, start, big, swab, dirOffset, TIFFTAG_COMPRESSION)) tags.Compression = compression;
        if (tags.Fault.empty()) {
            // Zero byte counts are read raw because libtiff would have replaced them with an
            // estimate. Only the first zero is reported, and only when no other fault was found;
            // an absent tag yields no values.
            for (uint16_t tag : {uint16_t(TIFFTAG_STRIPBYTECOUNTS), uint16_t(TIFFTAG_TILEBYTECOUNTS)}) {
                const std::vector<uint64_t> counts = RawTagValues(Stream, start, big, swab, dirOffset, tag);
                for (size_t i = 0; i < counts.size() && tags.Fault.empty(); ++i)
                    if (counts[i] == 0)
                        tags.Fault = Format(_("%s cannot be read: %s"), Format(_("TIFF page %d"), int(Page)).c_str(),
                                            Format(_("%s is empty"),
                                                   Format(tag == TIFFTAG_STRIPBYTECOUNTS ? _("strip %u") : _("tile %u"),
                                                          unsigned(i + 1))
                                                       .c_str())
                                                .c_str());
            }
        }
    } catch (...) {
        Stream.SetPosition(start);
        throw;
    }
    Stream.SetPosition(start);
    return tags;
}

// Appends one page from Source to Dest without decoding it. Both streams are taken at their
// current positions as the bases of their files; Dest is opened for appending when it already
// holds bytes beyond its position, and as a new file otherwise.
void CopyPage(TStream& Source, TStream& Dest, const TTiffTextTags& Tags) {
    TTiffClient in{&Source, Source.Position(), nullptr};
    TTiffClient out{&Dest, Dest.Position(), nullptr};
    const bool append = Dest.Size() > out.Base;
    // Exceptions from either client are rethrown before the generic message; the N_-marked text is
    // translated only when it is thrown.
    auto check = [&](bool ok, const char* what) {
        if (in.Error) std::rethrow_exception(in.Error);
        if (out.Error) std::rethrow_exception(out.Error);
        if (!ok) throw EVadareduError(_(what) + Detail());
    };
    TakeFreeImageMessage();
    TTiffHandle src = Open(in, "rm");
    check(bool(src), N_("Unable to read the encoded TIFF page"));
    // The source opened first, so a read failure is reported before Dest is touched.
    TTiffHandle dst = Open(out, append ? "am" : "wm");
    if (!dst) {
        if (out.Error) std::rethrow_exception(out.Error);
        throw EVadareduError(_("Unable to open file for append. File may be in use."));
    }
    TIFF* s = src.get();
    TIFF* d = dst.get();

    // Scratch values shared by the copy helpers; a tag is set on Dest only when the source has it.
    uint32_t v32;
    uint16_t v16;
    float vf;
    auto copy16 = [&](uint32_t tag) {
        if (TIFFGetField(s, tag, &v16)) TIFFSetField(d, tag, v16);
    };
    auto copy32 = [&](uint32_t tag) {
        if (TIFFGetField(s, tag, &v32)) TIFFSetField(d, tag, v32);
    };
    auto copyFloat = [&](uint32_t tag) {
        // TIFFSetField is variadic, so the resolution goes as double.
        if (TIFFGetField(s, tag, &vf)) TIFFSetField(d, tag, double(vf));
    };
    copy32(TIFFTAG_SUBFILETYPE);
    copy32(TIFFTAG_IMAGEWIDTH);
    copy32(TIFFTAG_IMAGELENGTH);
    copy16(TIFFTAG_BITSPERSAMPLE);
    copy16(TIFFTAG_SAMPLESPERPIXEL);
    copy16(TIFFTAG_COMPRESSION);
    copy16(TIFFTAG_PHOTOMETRIC);
    copy16(TIFFTAG_PLANARCONFIG);
    copy16(TIFFTAG_FILLORDER);
    copy16(TIFFTAG_ORIENTATION);
    copy32(TIFFTAG_ROWSPERSTRIP);
    copyFloat(TIFFTAG_XRESOLUTION);
    copyFloat(TIFFTAG_YRESOLUTION);
    copy16(TIFFTAG_RESOLUTIONUNIT);
    copy16(TIFFTAG_SAMPLEFORMAT);
    copy16(TIFFTAG_PREDICTOR);
    copy32(TIFFTAG_GROUP3OPTIONS);
    copy32(TIFFTAG_GROUP4OPTIONS);
    copy16(TIFFTAG_YCBCRPOSITIONING);
    {
        uint16_t h = 0, v = 0;
        if (TIFFGetField(s, TIFFTAG_YCBCRSUBSAMPLING, &h, &v)) TIFFSetField(d, TIFFTAG_YCBCRSUBSAMPLING, h, v);
    }
    {
        float* rbw = nullptr;
        if (TIFFGetField(s, TIFFTAG_REFERENCEBLACKWHITE, &rbw) && rbw)
            TIFFSetField(d, TIFFTAG_REFERENCEBLACKWHITE, rbw);
    }
    {
        uint16_t count = 0;
        uint16_t* types = nullptr;
        if (TIFFGetField(s, TIFFTAG_EXTRASAMPLES, &count, &types))
            TIFFSetField(d, TIFFTAG_EXTRASAMPLES, count, types);
    }
    {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (TIFFGetField(s, TIFFTAG_COLORMAP, &r, &g, &b)) TIFFSetField(d, TIFFTAG_COLORMAP, r, g, b);
    }
    {
        uint32_t count = 0;
        void* tables = nullptr;
        if (TIFFGetField(s, TIFFTAG_JPEGTABLES, &count, &tables) && count)
            TIFFSetField(d, TIFFTAG_JPEGTABLES, count, tables);
    }
    // The text tags come from the caller's Tags and are set after the layout tags; text tags of
    // the source are not copied.
    for (const auto& [tag, text] : Tags) TIFFSetField(d, tag, text.c_str());

    // The coded strips move as they are: no page is decoded or coded again.
    check(!TIFFIsTiled(s), N_("Unable to copy a tiled TIFF page"));
    // Each raw strip keeps its index in Dest, so the strip layout set by the copied tags stays
    // true.
    const uint32_t strips = TIFFNumberOfStrips(s);
    std::vector<uint8_t> buffer;
    for (uint32_t i = 0; i < strips; ++i) {
        const uint64_t size = TIFFGetStrileByteCount(s, i);
        buffer.resize(size_t(size));
        // A strip with a byte count of 0 is written as 0 bytes.
        tmsize_t got = size ? TIFFReadRawStrip(s, i, buffer.data(), tmsize_t(size)) : 0;
        check(got >= 0, N_("Unable to read the encoded TIFF page"));
        check(TIFFWriteRawStrip(d, i, buffer.data(), got) == got, N_("Unable to write the TIFF page"));
    }
    // TIFFWriteDirectory returns 1 on success and writes the page's directory.
    check(TIFFWriteDirectory(d) == 1, N_("Unable to write the TIFF page"));
    // Releasing before TIFFClose prevents a second close by the handle; errors the clients record
    // while closing are caught by the final check.
    TIFF* raw = dst.release();
    TIFFClose(raw);
    // Throws only if a client recorded an exception, such as one raised while TIFFClose flushed
    // Dest.
    check(true, "");
}

// The codec object the module exports; it forwards to the free functions above.
class TLibTiffCodec final : public TTiffCodec {
public:
    TTiffPageTags ReadPageTags(TStream& Stream, int32_t Page) const override {
        return tessarin::ReadPageTags(Stream, Page);
    }
    void CopyPage(TStream& Source, TStream& Dest, const TTiffTextTags& Tags) const override {
        tessarin::CopyPage(Source, Dest, Tags);
    }
    void SetErrorHandler(TTiffMessageHandler Errors) const override {
        TIFFSetErrorHandler(Errors);
        // A null warning handler drops libtiff's warnings; only errors reach the program's
        // handler.
        TIFFSetWarningHandler(nullptr);
    }
};

}  // namespace

}  // namespace tessarin

// The entry point of the module: it hands its single function-local static codec to
// ModuleInterface together with both ABI numbers.
void* TessarinModule(int ProgramAbi, int* ModuleAbi) {
    static tessarin::TLibTiffCodec codec;
    return tessarin::ModuleInterface<tessarin::TTiffCodec>(ProgramAbi, ModuleAbi, codec);
}
