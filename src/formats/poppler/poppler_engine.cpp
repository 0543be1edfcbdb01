// poppler behind the PDF engine interface; built as the module libtessarin-poppler.so.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <memory>
#include <mutex>
#include <utility>

#include "formats/pdf_engine.h"
#include "formats/poppler/pdf_image_check.h"
#include "image/module_abi.h"

namespace {

using namespace tessarin::pdf;

// poppler's messages of the render running on this thread; null when none is.
thread_local std::string* tRenderErrors = nullptr;

// Registered once, in Open, as poppler's error function for the whole process. Messages are
// dropped when no TCollect is active on the thread, and they are joined with newlines.
void PopplerMessage(const std::string& Message, void*) {
    if (!tRenderErrors) return;
    if (!tRenderErrors->empty()) *tRenderErrors += "\n";
    *tRenderErrors += Message;
}

// Collects poppler's messages on this thread into Errors while it lives.
struct TCollect {
    // Keeps the previous target and restores it when destroyed, so collectors can nest on one
    // thread. Each must be destroyed in the reverse order of its creation.
    explicit TCollect(std::string& Errors) : FOuter(tRenderErrors) { tRenderErrors = &Errors; }
    ~TCollect() { tRenderErrors = FOuter; }
    std::string* FOuter;
};

std::string ToUtf8(const poppler::ustring& Text) {
    poppler::byte_array bytes = Text.to_utf8();
    return std::string(bytes.begin(), bytes.end());
}

class TPopplerPage final : public TRenderedPage {
public:
    explicit TPopplerPage(poppler::image Image) : FImage(std::move(Image)) {}
    int32_t Width() const override { return FImage.width(); }
    int32_t Height() const override { return FImage.height(); }
    // Steps by bytes_per_row, which may include padding, so the rows are not taken as packed.
    const uint8_t* Row(int32_t Y) const override {
        return reinterpret_cast<const uint8_t*>(FImage.const_data()) + size_t(Y) * size_t(FImage.bytes_per_row());
    }

private:
    poppler::image FImage;
};

// A scanned page decoded directly: its image's rows.
class TPlainPage final : public TRenderedPage {
public:
    // The row size matches the layout DecodePlainPageImage fills: 3 bytes per pixel in colour and
    // 1 in grey.
    TPlainPage(int32_t Width, int32_t Height, bool Colour, std::vector<uint8_t> Rows)
        : FWidth(Width), FHeight(Height), FRowSize(size_t(Width) * (Colour ? 3 : 1)), FRows(std::move(Rows)) {}
    int32_t Width() const override { return FWidth; }
    int32_t Height() const override { return FHeight; }
    const uint8_t* Row(int32_t Y) const override { return FRows.data() + size_t(Y) * FRowSize; }

private:
    int32_t FWidth, FHeight;
    size_t FRowSize;
    std::vector<uint8_t> FRows;
};

// FParseErrors is mutable so that const queries can keep adding poppler's parser messages to it.
// FCheckLock makes calls into the single qpdf check, which opens its document on first use, run
// one at a time.
class TPopplerDocument final : public TDocument {
public:
    TPopplerDocument(std::unique_ptr<poppler::document> Document, std::unique_ptr<TPdfImageCheck> Check,
                     std::string ParseErrors)
        : FDocument(std::move(Document)), FCheck(std::move(Check)), FParseErrors(std::move(ParseErrors)) {}

    int PageCount() const override {
        TCollect collect(FParseErrors);
        return FDocument->pages();
    }

    bool PageSize(int Index, double& Width, double& Height) const override {
        TCollect collect(FParseErrors);
        std::unique_ptr<poppler::page> page(FDocument->create_page(Index));
        if (!page) return false;
        // The crop box is measured. A landscape or seascape orientation swaps the two sizes, so
        // they are given as the page is shown.
        const poppler::rectf box = page->page_rect(poppler::crop_box);
        Width = box.width();
        Height = box.height();
        const poppler::page::orientation_enum o = page->orientation();
        if (o == poppler::page::landscape || o == poppler::page::seascape) std::swap(Width, Height);
        return true;
    }

    std::string PageImageFault(int Index, uint64_t MaxPixels) const override {
        std::lock_guard<std::mutex> guard(FCheckLock);
        return FCheck->PageFault(Index, MaxPixels);
    }

    std::unique_ptr<TRenderedPage> Render(int Index, int Dpi, int32_t Width, int32_t Height, bool Colour,
                                          std::string& Errors) const override {
        // Messages from a render go to the caller's Errors, not to FParseErrors.
        TCollect collect(Errors);
        {
            std::vector<uint8_t> rows;
            // The lock is held only in this block, so poppler's drawing below runs outside it. The
            // rows are thrown away when the page is not plain.
            std::lock_guard<std::mutex> guard(FCheckLock);
            if (FCheck->PlainPageImage(Index, Width, Height, Colour, rows))
                return std::make_unique<TPlainPage>(Width, Height, Colour, std::move(rows));
        }
        std::unique_ptr<poppler::page> page(FDocument->create_page(Index));
        if (!page) return nullptr;
        poppler::page_renderer renderer;
        renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
        renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
        // Opaque white paper, under anything the page leaves undrawn.
        renderer.set_paper_color(0xFFFFFFFFu);
        renderer.set_image_format(Colour ? poppler::image::format_bgr24 : poppler::image::format_gray8);
        // Draws the area of Width × Height pixels from the top left corner of the page at Dpi in
        // both directions.
        poppler::image image = renderer.render_page(page.get(), Dpi, Dpi, 0, 0, Width, Height, poppler::rotate_0);
        // A render that fails or is empty yields no page, and poppler's messages stay in Errors.
        if (!image.is_valid() || image.width() < 1 || image.height() < 1) return nullptr;
        return std::make_unique<TPopplerPage>(std::move(image));
    }

    bool PageText(int Index, std::string& Text) const override {
        TCollect collect(FParseErrors);
        std::unique_ptr<poppler::page> page(FDocument->create_page(Index));
        if (!page) return false;
        Text = ToUtf8(page->text());
        return true;
    }

    std::string Info(const char* Key) const override {
        TCollect collect(FParseErrors);
        return ToUtf8(FDocument->info_key(Key));
    }

    std::string ParseErrors() const override { return FParseErrors; }

private:
    std::unique_ptr<poppler::document> FDocument;
    std::unique_ptr<TPdfImageCheck> FCheck;
    mutable std::mutex FCheckLock;
    mutable std::string FParseErrors;
};

class TPopplerEngine final : public TEngine {
public:
    TOpenResult Open(const std::string* FileName, std::vector<char>* Data, const std::string& Password,
                     std::unique_ptr<TDocument>& Document) const override;
};

TOpenResult TPopplerEngine::Open(const std::string* FileName, std::vector<char>* Data, const std::string& Password,
                                 std::unique_ptr<TDocument>& Document) const {
    // poppler reports problems on standard error; those of a render go into its message, the
    // parser's own (mostly repaired) are kept aside for a page that comes out as bare paper.
    static std::once_flag quiet;
    // Registered only once per process. Before this, poppler writes to standard error.
    std::call_once(quiet, [] { poppler::set_debug_error_function(PopplerMessage, nullptr); });
    // poppler takes the bytes over; the image check reads its own copy.
    auto check = std::make_unique<TPdfImageCheck>(FileName ? *FileName : std::string(),
                                                  FileName ? std::vector<char>() : *Data, Password);
    std::string parseErrors;
    // Active while poppler loads, so the messages from loading end up in parseErrors, which the
    // document then takes over.
    TCollect collect(parseErrors);
    std::unique_ptr<poppler::document> document(FileName ? poppler::document::load_from_file(*FileName)
                                                         : poppler::document::load_from_data(Data, Password, Password));
    // A document that cannot be loaded is NotPdf, and one that stays locked is Locked. In both
    // cases the check is discarded along with it.
    if (!document) return TOpenResult::NotPdf;
    if (document->is_locked()) return TOpenResult::Locked;
    Document = std::make_unique<TPopplerDocument>(std::move(document), std::move(check), std::move(parseErrors));
    return TOpenResult::Opened;
}

}  // namespace

// Passes the one static engine and both ABI numbers to tessarin::ModuleInterface.
void* TessarinModule(int ProgramAbi, int* ModuleAbi) {
    static TPopplerEngine engine;
    return tessarin::ModuleInterface<TEngine>(ProgramAbi, ModuleAbi, engine);
}
