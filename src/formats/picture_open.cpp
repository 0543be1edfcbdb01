/*
 * Opens pictures and reports their page counts and header data. A graphic class is chosen by the
 * name's extension when that gives one, and otherwise from the stream's content. A class that is
 * found is created, given the open options and loaded; a stream no class claims goes to the
 * fallback decoder, which fails with an unsupported-format error. ReadPictureInfo first tries the
 * class's header-only read and loads the whole picture only when that fails.
 */
#include "formats/picture_open.h"

#include <algorithm>

#include "formats/fallback_decoder.h"
#include "formats/pdf_graphic.h"
#include "image/errors.h"
#include "image/format_registry.h"
#include "image/messages.h"
#include "image/stream.h"
#include "image/string_format.h"

namespace tessarin {

namespace {

TDibGraphicClass ClassFor(TStream& Stream, const std::string& Name) {
    if (!Name.empty())
        if (TDibGraphicClass cls = GraphicClassFromExtension(Name)) return cls;
    return GraphicClassFromStream(Stream);
}

void ApplyOptions(TDibGraphic& Graphic, const TOpenOptions& Options) {
    // Only PDF pictures take options: the password is always set, the DPI only when positive, and
    // the colour mode only when it is pdfBW, pdfGray or pdfColor.
    if (auto* pdf = dynamic_cast<TPdfGraphic*>(&Graphic)) {
        pdf->SetPassword(Options.Password);
        if (Options.PdfRenderDPI > 0) pdf->SetRenderDPI(Options.PdfRenderDPI);
        if (Options.PdfColorMode >= pdfBW && Options.PdfColorMode <= pdfColor)
            pdf->SetColorConversion(TPdfColorConversion(Options.PdfColorMode));
    }
}

[[noreturn]] void RaiseUnknownFormat(const std::string& Name) {
    if (Name.empty()) throw EVadareduError(_("Unable to determine graphic format"));
    std::string ext = ExtractFileExt(Name);
    // A name without an extension is shown whole in the message.
    if (ext.empty()) ext = Name;
    throw EVadareduError(Format(_("Graphic files of %s format are not supported or not registered"), ext.c_str()));
}

}  // namespace

std::unique_ptr<TDibGraphic> OpenPicture(TStream& Stream, const std::string& Name, int32_t Page,
                                         const TOpenOptions& Options) {
    if (TDibGraphicClass cls = ClassFor(Stream, Name)) {
        std::unique_ptr<TDibGraphic> picture = cls->Create();
        picture->OnReadWriteProgress = Options.OnProgress;
        // Page 0 turns on multi-load; any other value selects that picture.
        if (Page == 0) picture->SetMultiLoad(true);
        else picture->SetImageToLoad(Page);
        ApplyOptions(*picture, Options);
        picture->LoadFromStream(Stream);
        // The progress callback is detached once loading ends, so later work on the returned
        // picture does not report through it.
        picture->OnReadWriteProgress = nullptr;
        return picture;
    }
    auto picture = std::make_unique<TDibGraphic>();
    // Progress steps through 0, 25, 90 and 100 around the fallback decode; each call takes the
    // value the previous one returned.
    int last = ReportProgress(picture.get(), 0, 0, -1, 100, Options.OnProgress);
    last = ReportProgress(picture.get(), 25, 0, last, 100, Options.OnProgress);
    if (!DecodeWithFallback(Stream, *picture)) RaiseUnknownFormat(Name);
    last = ReportProgress(picture.get(), 90, 0, last, 100, Options.OnProgress);
    ReportProgress(picture.get(), 100, 0, last, 100, Options.OnProgress);
    return picture;
}

std::unique_ptr<TDibGraphic> OpenPicture(const std::string& FileName, int32_t Page, const TOpenOptions& Options) {
    TFileStream stream(FileName, TFileMode::fmOpenRead);
    return OpenPicture(stream, FileName, Page, Options);
}

std::unique_ptr<TDibGraphic> OpenPicture(const std::string& FileName, int32_t Page, const TOpenOptions& Options,
                                         std::optional<TReadDamage>& Damage) {
    TPartialReadScope partial;
    std::unique_ptr<TDibGraphic> picture = OpenPicture(FileName, Page, Options);
    // Damage is set only after a successful open; if the open throws, it keeps its old value.
    Damage = partial.Damage();
    return picture;
}

TPictureInfo ReadPictureInfo(const std::string& FileName, int32_t Page, const TOpenOptions& Options) {
    TFileStream stream(FileName, TFileMode::fmOpenRead);
    TPictureInfo info;
    if (TDibGraphicClass cls = ClassFor(stream, FileName)) {
        std::unique_ptr<TDibGraphic> picture = cls->Create();
        ApplyOptions(*picture, Options);
        info.ClassName = picture->ClassName();
        // A class that counts no pages still reports one.
        info.Pages = std::max(picture->GetImageCount(stream), 1);
        if (Page > info.Pages) return info;  // the caller tells there is no such page
        // Rewound in case counting the pages moved the stream.
        stream.SetPosition(0);
        if (picture->SingleReadHeader(stream, std::max(Page, 1), info.Header)) return info;
    }
    stream.SetPosition(0);
    // A page of 0 or less is read as page 1 here, so this path never multi-loads.
    std::unique_ptr<TDibGraphic> picture = OpenPicture(stream, FileName, std::max(Page, 1), Options);
    info.ClassName = picture->ClassName();
    info.Header = {picture->Width(), picture->Height(), picture->ImageFormat(), picture->XDotsPerInch(),
                   picture->YDotsPerInch()};
    return info;
}

int32_t PictureCount(TStream& Stream, const std::string& Name, const TOpenOptions& Options) {
    TDibGraphicClass cls = ClassFor(Stream, Name);
    // A stream no class claims counts as one picture, the one the fallback decoder would give.
    if (!cls) return 1;
    std::unique_ptr<TDibGraphic> picture = cls->Create();
    ApplyOptions(*picture, Options);
    return picture->GetImageCount(Stream);
}

int32_t PictureCount(const std::string& FileName, const TOpenOptions& Options) {
    TFileStream stream(FileName, TFileMode::fmOpenRead);
    return PictureCount(stream, FileName, Options);
}

}  // namespace tessarin
