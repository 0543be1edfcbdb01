// The PDF renderer behind TPdfiumReader. poppler and its dependencies live in a module of their
// own (libtessarin-poppler.so) that is opened with the first PDF, so that no program start pays
// for them. The module hands out these interfaces; nothing else crosses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessarin::pdf {

enum class TOpenResult { Opened, NotPdf, Locked };

// Rows of a rendered page: blue, green, red bytes per pixel, or one grey byte.
class TRenderedPage {
public:
    virtual ~TRenderedPage() = default;
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual const uint8_t* Row(int32_t Y) const = 0;
};

class TDocument {
public:
    virtual ~TDocument() = default;
    virtual int PageCount() const = 0;
    // The crop box in points as the page is shown (after its own rotation); false when the
    // page cannot be read. Pages count from 0.
    virtual bool PageSize(int Index, double& Width, double& Height) const = 0;
    // Why the page's images cannot be drawn: a size, depth or colour space that names no image,
    // more pixels than MaxPixels, or less coded data than the pixels it declares need. Empty
    // when they are sound. Checked before rendering, since the renderer decodes every declared
    // row whatever the data holds (a 900-byte image declaring 100000 x 100000 took 80 s).
    virtual std::string PageImageFault(int Index, uint64_t MaxPixels) const = 0;
    // Width x Height pixels at Dpi on white paper, anti-aliased; null when rendering fails.
    // Errors gets the renderer's own messages about damaged data, one a line.
    virtual std::unique_ptr<TRenderedPage> Render(int Index, int Dpi, int32_t Width, int32_t Height, bool Colour,
                                                  std::string& Errors) const = 0;
    virtual bool PageText(int Index, std::string& Text) const = 0;
    // A document information entry as UTF-8, empty when missing.
    virtual std::string Info(const char* Key) const = 0;
    // The renderer's messages while it read the document's structure (opening it, counting,
    // measuring and reading pages), one a line; most are about damage it repaired.
    virtual std::string ParseErrors() const = 0;
};

// What the module's TessarinModule hands out; it lives as long as the program.
class TEngine {
public:
    // Opens the file FileName, or with FileName null the bytes of Data (taken over), into
    // Document. Password may be the user's or the owner's.
    virtual TOpenResult Open(const std::string* FileName, std::vector<char>* Data, const std::string& Password,
                             std::unique_ptr<TDocument>& Document) const = 0;

protected:
    ~TEngine() = default;
};

inline constexpr const char* kModuleName = "libtessarin-poppler.so";

}  // namespace tessarin::pdf
