#include "cli/cli_prepare.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>

#include "cli/cli_args.h"
#include "image/errors.h"
#include "image/pixel_types.h"
#include "image/progress.h"
#include "image/rounding.h"
#include "transforms/convolution_filters.h"
#include "transforms/deskew.h"
#include "transforms/format_conversion.h"
#include "transforms/geometric_transforms.h"
#include "transforms/tone_transforms.h"

namespace tessarin::cli {

const char* const kPrepareUsage =
    "Picture commands (convert and generate), applied in the order given:\n"
    "  --rotate DEG            turn clockwise by DEG degrees (white background)\n"
    "  --flip h|v              mirror horizontally or vertically\n"
    "  --crop L,T,R,B          cut L, T, R and B pixels off the left, top, right and bottom\n"
    "  --resize WxH|W|xH|P%    new size; with one side the other keeps the aspect ratio\n"
    "    [--filter triangle|hermite|bell|bspline|lanczos3|mitchell]   interpolated resize\n"
    "  --grey                  256 grey levels\n"
    "  --negative              negative picture (convert only; generate's --negative is the tools')\n"
    "  --brightness P          brightness change in percent, -100 to 100\n"
    "  --contrast +N|-N        contrast up or down by N, 0 to 100\n"
    "  --gamma G               gamma correction, 0.1 to 7.0\n"
    "  --sharpen [F]           sharpen, factor 0 to 100 (default 10)\n"
    "  --smooth [F]            smooth, factor 0 to 100 (default 20)\n"
    "  --edges                 edge detection\n"
    "  --emboss                emboss\n"
    "  --deskew                straighten a scanned black-and-white page\n"
    "  --format bw|gray16|gray256|color16|color256|truecolor [--dither] [--quantize]\n";

namespace {

std::optional<double> ParseReal(const std::string& Text) {
    double v = 0;
    const char* begin = Text.data();
    const char* last = Text.data() + Text.size();
    if (begin != last && *begin == '+') ++begin;
    auto [end, ec] = std::from_chars(begin, last, v);
    if (Text.empty() || ec != std::errc() || end != last || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<int64_t> ParseInteger(const std::string& Text) {
    int64_t v = 0;
    const char* begin = Text.data();
    const char* last = Text.data() + Text.size();
    if (begin != last && *begin == '+') ++begin;
    auto [end, ec] = std::from_chars(begin, last, v);
    if (Text.empty() || ec != std::errc() || end != last) return std::nullopt;
    return v;
}

[[noreturn]] void Bad(const std::string& Option, const std::string& Value, const std::string& Wanted) {
    throw EUsageError("option '" + Option + "' needs " + Wanted + ", not '" + Value + "'");
}

double RealIn(const std::string& Option, const std::string& Value, double Min, double Max, const char* Wanted) {
    std::optional<double> v = ParseReal(Value);
    if (!v || *v < Min || *v > Max) Bad(Option, Value, Wanted);
    return *v;
}

int64_t IntegerIn(const std::string& Option, const std::string& Value, int64_t Min, int64_t Max) {
    std::optional<int64_t> v = ParseInteger(Value);
    if (!v || *v < Min || *v > Max)
        Bad(Option, Value, "a whole number from " + std::to_string(Min) + " to " + std::to_string(Max));
    return *v;
}

std::vector<std::string> Split(const std::string& Text, char Separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = Text.find(Separator, start);
        parts.push_back(Text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

TImageFormat FormatByName(const std::string& Option, const std::string& Name) {
    static const std::pair<const char*, TImageFormat> names[] = {
        {"bw", ifBlackWhite},       {"gray16", ifGray16},     {"gray256", ifGray256},
        {"color16", ifColor16},     {"color256", ifColor256}, {"truecolor", ifTrueColor}};
    for (const auto& [n, f] : names)
        if (Name == n) return f;
    Bad(Option, Name, "one of bw, gray16, gray256, color16, color256, truecolor");
}

TInterpolationFilter FilterByName(const std::string& Option, const std::string& Name) {
    static const std::pair<const char*, TInterpolationFilter> names[] = {
        {"triangle", ifTriangle}, {"hermite", ifHermite},   {"bell", ifBell},
        {"bspline", ifBSpline},   {"lanczos3", ifLanczos3}, {"mitchell", ifMitchell}};
    for (const auto& [n, f] : names)
        if (Name == n) return f;
    Bad(Option, Name, "one of triangle, hermite, bell, bspline, lanczos3, mitchell");
}

// A resize request: fixed sides, or a percentage of the picture's size.
struct TResizeSize {
    int64_t Width = 0, Height = 0;  // 0: follows the other side's ratio
    double Percent = 0;
};

constexpr int64_t kMaxSide = 1000000;

TResizeSize ParseResize(const std::string& Option, const std::string& Value) {
    TResizeSize size;
    const char* wanted = "WxH, W, xH (pixels) or a percentage such as 50%";
    if (!Value.empty() && Value.back() == '%') {
        std::optional<double> p = ParseReal(Value.substr(0, Value.size() - 1));
        if (!p || *p <= 0 || *p > 10000) Bad(Option, Value, "a percentage above 0 and up to 10000%");
        size.Percent = *p;
        return size;
    }
    std::vector<std::string> sides = Split(Value, 'x');
    if (sides.size() > 2 || (sides.size() == 2 && sides[0].empty() && sides[1].empty())) Bad(Option, Value, wanted);
    for (size_t i = 0; i < sides.size(); ++i) {
        if (sides[i].empty()) continue;
        std::optional<int64_t> v = ParseInteger(sides[i]);
        if (!v || *v < 1 || *v > kMaxSide) Bad(Option, Value, wanted + std::string(", each side 1 to 1000000"));
        (i == 0 ? size.Width : size.Height) = *v;
    }
    return size;
}

// The picture's width and height after a resize request, the aspect ratio kept as the window's
// dialog keeps it.
std::pair<int32_t, int32_t> ResizedSize(const TResizeSize& Size, const TDibGraphic& Picture) {
    double w = Picture.Width(), h = Picture.Height();
    // Ties to even, as the window's size dialog rounds.
    auto clampSide = [](double v) { return int32_t(std::clamp<double>(double(RoundHalfEven(v)), 1, kMaxSide)); };
    if (Size.Percent > 0) return {clampSide(w * Size.Percent / 100), clampSide(h * Size.Percent / 100)};
    float aspect = h > 0 ? float(w / h) : 1.0f;
    if (Size.Width && Size.Height) return {int32_t(Size.Width), int32_t(Size.Height)};
    if (Size.Width) return {int32_t(Size.Width), clampSide(double(Size.Width) / aspect)};
    return {clampSide(double(Size.Height) * aspect), int32_t(Size.Height)};
}

bool IsNumber(const std::string& Text) { return ParseInteger(Text).has_value(); }

}  // namespace

TPreparation TPreparation::Take(std::vector<std::string>& Args, bool NegativeIsStep) {
    TPreparation prep;
    std::vector<std::string> rest;
    // Modifiers of the last --resize and --format.
    std::shared_ptr<std::optional<TInterpolationFilter>> lastFilter;
    std::shared_ptr<std::pair<bool, bool>> lastFormatFlags;  // dither, quantize
    for (size_t i = 0; i < Args.size(); ++i) {
        std::string arg = Args[i];
        if (arg == "--") {
            rest.insert(rest.end(), Args.begin() + ptrdiff_t(i), Args.end());
            break;
        }
        std::string value;
        bool inlineValue = false;
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        auto needValue = [&]() -> std::string {
            if (inlineValue) return value;
            if (i + 1 >= Args.size()) throw EUsageError("option '" + arg + "' needs a value");
            return Args[++i];
        };
        // The optional factor of --sharpen and --smooth: the next argument when it is a number. A
        // word that names no file and has no extension is a mistyped factor, not a file name
        // (taken as an output folder, it would be created).
        auto optionalValue = [&]() -> std::optional<std::string> {
            if (inlineValue) return value;
            if (i + 1 >= Args.size()) return std::nullopt;
            const std::string& next = Args[i + 1];
            if (IsNumber(next)) return Args[++i];
            std::error_code ec;
            if (!next.empty() && next[0] != '-' && next.find('/') == std::string::npos &&
                next.find('.') == std::string::npos && !std::filesystem::exists(next, ec))
                Bad(arg, next, "a factor from 0 to 100 (an output folder goes before the option, or write " + arg +
                                   "=F)");
            return std::nullopt;
        };
        auto noValue = [&] {
            if (inlineValue) throw EUsageError("option '" + arg + "' takes no value");
        };
        auto add = [&](std::function<std::unique_ptr<TImageTransform>(const TDibGraphic&)> Make) {
            prep.FSteps.push_back({arg, std::move(Make)});
        };

        if (arg == "--rotate") {
            double angle = RealIn(arg, needValue(), -360, 360, "an angle in degrees from -360 to 360");
            add([angle](const TDibGraphic&) {
                auto t = std::make_unique<TRotateTransform>();
                t->SetAngle(angle);
                t->SetBackgroundColor(MakeRgb(255, 255, 255));
                return t;
            });
        } else if (arg == "--flip") {
            std::string v = needValue();
            if (v != "h" && v != "v") Bad(arg, v, "h or v");
            add([v](const TDibGraphic&) -> std::unique_ptr<TImageTransform> {
                if (v == "h") return std::make_unique<TFlipHorizontalTransform>();
                return std::make_unique<TFlipVerticalTransform>();
            });
        } else if (arg == "--crop") {
            std::string v = needValue();
            std::vector<std::string> parts = Split(v, ',');
            if (parts.size() != 4) Bad(arg, v, "four margins L,T,R,B in pixels");
            int32_t m[4];
            for (int k = 0; k < 4; ++k) m[k] = int32_t(IntegerIn(arg, parts[size_t(k)], 0, INT32_MAX));
            add([l = m[0], t = m[1], r = m[2], b = m[3]](const TDibGraphic&) {
                auto c = std::make_unique<TCropTransform>();
                c->SetLeft(l), c->SetTop(t), c->SetRight(r), c->SetBottom(b);
                c->SetCropMode(cmRemoveBorders);
                return c;
            });
        } else if (arg == "--resize") {
            TResizeSize size = ParseResize(arg, needValue());
            lastFilter = std::make_shared<std::optional<TInterpolationFilter>>();
            add([size, filter = lastFilter](const TDibGraphic& Picture) {
                auto t = std::make_unique<TResizeTransform>();
                auto [w, h] = ResizedSize(size, Picture);
                t->SetWidth(w), t->SetHeight(h);
                if (*filter) {
                    t->SetInterpolated(true);
                    t->SetFilter(**filter);
                }
                return t;
            });
        } else if (arg == "--filter") {
            std::string v = needValue();
            if (!lastFilter) throw EUsageError("option '--filter' belongs to a --resize before it");
            *lastFilter = FilterByName(arg, v);
        } else if (arg == "--grey" || arg == "--gray") {
            noValue();
            add([](const TDibGraphic&) { return std::make_unique<TConvertToGrayTransform>(); });
        } else if (arg == "--negative" && NegativeIsStep) {
            noValue();
            add([](const TDibGraphic&) { return std::make_unique<TNegativeTransform>(); });
        } else if (arg == "--brightness") {
            double p = RealIn(arg, needValue(), -100, 100, "a percentage from -100 to 100");
            add([p](const TDibGraphic&) {
                auto t = std::make_unique<TBrightnessTransform>();
                t->SetPercent(p);
                return t;
            });
        } else if (arg == "--contrast") {
            std::string v = needValue();
            int64_t n = IntegerIn(arg, v, -100, 100);
            bool increase = !(v.size() && v[0] == '-');
            add([n, increase](const TDibGraphic&) {
                auto t = std::make_unique<TContrastTransform>();
                t->SetIncrease(increase);
                t->SetFactor(int32_t(n < 0 ? -n : n));
                return t;
            });
        } else if (arg == "--gamma") {
            double g = RealIn(arg, needValue(), 0.1, 7.0, "a gamma value from 0.1 to 7.0");
            add([g](const TDibGraphic&) {
                auto t = std::make_unique<TGammaTransform>();
                t->SetGamma(g);
                return t;
            });
        } else if (arg == "--sharpen" || arg == "--smooth") {
            std::optional<std::string> v = optionalValue();
            bool sharpen = arg == "--sharpen";
            int64_t f = v ? IntegerIn(arg, *v, 0, 100) : (sharpen ? 10 : 20);
            add([f, sharpen](const TDibGraphic&) -> std::unique_ptr<TImageTransform> {
                if (sharpen) {
                    auto t = std::make_unique<TSharpenTransform>();
                    t->SetFactor(uint8_t(f));
                    return t;
                }
                auto t = std::make_unique<TSmoothTransform>();
                t->SetFactor(uint8_t(f));
                return t;
            });
        } else if (arg == "--edges") {
            noValue();
            add([](const TDibGraphic&) { return std::make_unique<TEdgeTransform>(); });
        } else if (arg == "--emboss") {
            noValue();
            add([](const TDibGraphic&) { return std::make_unique<TEmbossTransform>(); });
        } else if (arg == "--deskew") {
            noValue();
            add([](const TDibGraphic&) { return std::make_unique<TNBDeskewTransform>(); });
        } else if (arg == "--format") {
            TImageFormat format = FormatByName(arg, needValue());
            lastFormatFlags = std::make_shared<std::pair<bool, bool>>(false, false);
            add([format, flags = lastFormatFlags](const TDibGraphic&) {
                auto t = std::make_unique<TImageFormatTransform>();
                t->SetImageFormat(format);
                t->SetDither(flags->first);
                t->SetQuantize(flags->second);
                return t;
            });
        } else if (arg == "--dither" || arg == "--quantize") {
            noValue();
            if (!lastFormatFlags) throw EUsageError("option '" + arg + "' belongs to a --format before it");
            (arg == "--dither" ? lastFormatFlags->first : lastFormatFlags->second) = true;
        } else {
            rest.push_back(Args[i]);
        }
    }
    Args = std::move(rest);
    return prep;
}

void TPreparation::Apply(TDibGraphic& Picture, const TVadareduProgressEvent& Progress) const {
    for (const TStep& step : FSteps) {
        const int32_t width = Picture.Width(), height = Picture.Height();
        try {
            std::unique_ptr<TImageTransform> t = step.Make(Picture);
            t->OnProgress = Progress;
            // The picture as it was moves aside without copying its pixels.
            std::unique_ptr<TDibGraphic> before = Picture.ClassType()->Create();
            before->AssignMove(Picture);
            t->ApplyOnDest(*before, Picture);
        } catch (const EAbort&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw EVadareduError(step.Option + " on a picture of " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels: not enough memory");
        } catch (const std::exception& e) {
            throw EVadareduError(step.Option + " on a picture of " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels: " + e.what());
        }
    }
}

}  // namespace tessarin::cli
