/*
 * Defines the table of picture operations shared by the command line and the picture menus. Each
 * operation has its option words, typed parameters with ranges and defaults, a factory that builds
 * the transform from the values, and optionally a shortcut that writes the result directly. The
 * tables are built once, on first use, into function-local statics, and the Find functions search
 * them. Every entry point first pads the given values with defaults (CompleteValues).
 * OperationArguments turns values back into command-line words, and the Apply functions try the
 * shortcut before building a transform.
 */
#include "transforms/operations.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "image/dib_graphic.h"
#include "image/errors.h"
#include "image/pixel_types.h"
#include "image/rounding.h"
#include "transforms/convolution_filters.h"
#include "transforms/deskew.h"
#include "transforms/format_conversion.h"
#include "transforms/geometric_transforms.h"
#include "transforms/tone_transforms.h"

namespace tessarin {

namespace {

using TValues = TOperationValues;
using TTransformPtr = std::unique_ptr<TImageTransform>;

// Default of a side that was not given. NaN never compares equal, so code tests for it with
// std::isnan.
constexpr double kNotGiven = std::numeric_limits<double>::quiet_NaN();
// Largest side of a resized picture: the range of the width and height parameters and the clamp of
// derived sides.
constexpr double kMaxSide = 1000000;

// A word's index is the numeric value of the choice, which the format and resize factories cast to
// TImageFormat.
const std::vector<std::string> kFormatWords = {"bw", "gray16", "gray256", "color16", "color256", "truecolor"};
// Indexes match TInterpolationFilter: "triangle" is 0 and "mitchell" is 5, so MakeResize casts the
// index directly.
const std::vector<std::string> kFilterWords = {"triangle", "hermite", "bell", "bspline", "lanczos3", "mitchell"};

// Integer parameter: ValidValue accepts only whole numbers in Min..Max. Wanted describes the
// expected input.
TOperationParam Whole(std::string Name, double Min, double Max, double Default, std::string Wanted = {}) {
    TOperationParam p;
    p.Name = std::move(Name);
    p.Kind = TParamKind::Integer;
    p.Min = Min, p.Max = Max, p.Default = Default;
    p.Wanted = std::move(Wanted);
    return p;
}

// A Whole parameter turned Real: fractions are accepted, and Decimals sets how many digits
// RangeText prints.
TOperationParam Real(std::string Name, double Min, double Max, double Default, std::string Wanted, int Decimals) {
    TOperationParam p = Whole(std::move(Name), Min, Max, Default, std::move(Wanted));
    p.Kind = TParamKind::Real;
    p.Decimals = Decimals;
    return p;
}

// Ranges over the word indexes: six words give 0..5. A Default of -1 lies outside that range and
// stands for "not given", as the resize filter and format use it.
TOperationParam Choice(std::string Name, std::vector<std::string> Words, double Default, std::string Modifier = {}) {
    TOperationParam p;
    p.Name = std::move(Name);
    p.Kind = TParamKind::Choice;
    p.Min = 0, p.Max = double(Words.size() - 1), p.Default = Default;
    p.Choices = std::move(Words);
    p.Modifier = std::move(Modifier);
    return p;
}

// A 0/1 value that appears on the command line only as its Modifier word, with no value after it.
TOperationParam Flag(std::string Name, std::string Modifier) {
    TOperationParam p;
    p.Name = std::move(Name);
    p.Kind = TParamKind::Flag;
    p.Min = 0, p.Max = 1, p.Default = 0;
    p.Modifier = std::move(Modifier);
    return p;
}

// Factory for transforms that take no parameters; it ignores both the values and the picture.
template <class T>
std::function<TTransformPtr(const TValues&, const TDibGraphic&)> Plain() {
    return [](const TValues&, const TDibGraphic&) -> TTransformPtr { return std::make_unique<T>(); };
}

TTransformPtr MakeRotate(double Angle) {
    auto t = std::make_unique<TRotateTransform>();
    t->SetAngle(Angle);
    t->SetBackgroundColor(MakeRgb(255, 255, 255));
    return t;
}

// Quarter turns of black-and-white pictures by whole machine words: the same pixels as the
// general rotation, much sooner.
bool FastQuarterTurn(const TValues& Values, const TDibGraphic& Source, TDibGraphic& Dest) {
    // The angle must equal 90, 180 or 270 exactly; 90.5 or -90 return false, and the caller then
    // builds the general rotation.
    const double angle = Values[0];
    if (Source.ImageFormat() != ifBlackWhite || (angle != 90 && angle != 180 && angle != 270)) return false;
    FastRotateBlackWhite(Source, Dest, int(angle));
    return true;
}

// The new size of --resize: fixed sides, one side with the other in the picture's aspect ratio
// (as the window's size dialog keeps it), or a percentage.
std::pair<int32_t, int32_t> ResizedSize(const TValues& Values, const TDibGraphic& Picture) {
    // A positive percentage wins over given sides. For a 400 x 300 picture, 50 % gives 200 x 150.
    // Width 200 alone gives aspect 1.333 and height side(150) = 150.
    const double width = Values[0], height = Values[1], percent = Values[2];
    const double w = Picture.Width(), h = Picture.Height();
    // Ties to even, as the size dialog rounds.
    auto side = [](double v) { return int32_t(std::clamp<double>(double(RoundHalfEven(v)), 1, kMaxSide)); };
    if (percent > 0) return {side(w * percent / 100), side(h * percent / 100)};
    // The aspect ratio is computed in float; a picture of height 0 counts as aspect 1.
    const float aspect = h > 0 ? float(w / h) : 1.0f;
    // Neither side nor a percentage given: the picture keeps its size.
    if (std::isnan(width) && std::isnan(height)) return {int32_t(w), int32_t(h)};
    // A given side is used as it stands; only the derived side is rounded and clamped to
    // 1..kMaxSide.
    if (std::isnan(height)) return {int32_t(width), side(width / aspect)};
    if (std::isnan(width)) return {side(height * aspect), int32_t(height)};
    return {int32_t(width), int32_t(height)};
}

// Values are in the order of the resize parameters: width, height, percent, filter, format.
TTransformPtr MakeResize(const TValues& Values, const TDibGraphic& Picture) {
    auto t = std::make_unique<TResizeTransform>();
    auto [w, h] = ResizedSize(Values, Picture);
    t->SetWidth(w), t->SetHeight(h);
    // A filter of -1 leaves the resize uninterpolated. The format is considered only with a
    // filter, and it overrides only when it differs from the picture's own format.
    if (Values[3] >= 0) {
        t->SetInterpolated(true);
        t->SetFilter(TInterpolationFilter(int(Values[3])));
        if (Values[4] >= 0 && TImageFormat(int(Values[4])) != Picture.ImageFormat()) {
            t->SetOverrideDestFormat(true);
            t->SetDestFormat(TImageFormat(int(Values[4])));
        }
    }
    return t;
}

// Builds the operation table once; ids and option words are searched linearly, so the first entry
// with a matching id or option wins.
std::vector<TOperation> MakeOperations() {
    std::vector<TOperation> ops;
    auto add = [&ops](TOperation Op) { ops.push_back(std::move(Op)); };

    // Angle -360..360 with 0 printed decimals. FastQuarterTurn handles black-and-white quarter
    // turns before any transform is built.
    add({"rotate", {"--rotate"}, "DEG", "turn clockwise by DEG degrees (white background)", "", TValueSyntax::Single,
         {Real("angle", -360, 360, 45, "an angle in degrees", 0)}, false,
         [](const TValues& v, const TDibGraphic&) { return MakeRotate(v[0]); }, FastQuarterTurn});
    // Choice index 0 ("h") mirrors horizontally; any other index mirrors vertically.
    add({"flip", {"--flip"}, "h|v", "mirror horizontally or vertically", "", TValueSyntax::Single,
         {Choice("direction", {"h", "v"}, 0)}, false,
         [](const TValues& v, const TDibGraphic&) -> TTransformPtr {
             if (v[0] == 0) return std::make_unique<TFlipHorizontalTransform>();
             return std::make_unique<TFlipVerticalTransform>();
         },
         nullptr});
    {
        // The margins are bounded by the int32_t maximum, so casting a validated value to int32_t
        // stays in range.
        const double most = std::numeric_limits<int32_t>::max();
        add({"crop", {"--crop"}, "L,T,R,B", "cut L, T, R and B pixels off the left, top, right and bottom",
             "four margins L,T,R,B in pixels", TValueSyntax::List,
             {Whole("left", 0, most, 0), Whole("top", 0, most, 0), Whole("right", 0, most, 0),
              Whole("bottom", 0, most, 0)},
             false,
             [](const TValues& v, const TDibGraphic&) -> TTransformPtr {
                 auto c = std::make_unique<TCropTransform>();
                 c->SetLeft(int32_t(v[0])), c->SetTop(int32_t(v[1])), c->SetRight(int32_t(v[2]));
                 c->SetBottom(int32_t(v[3]));
                 // In this mode the four values are amounts removed from each edge, not a
                 // rectangle.
                 c->SetCropMode(cmRemoveBorders);
                 return c;
             },
             nullptr});
    }
    {
        // NaN defaults let ResizedSize tell a missing side from a given one. A percentage of 0
        // means no percentage.
        TOperationParam width = Whole("width", 1, kMaxSide, kNotGiven);
        TOperationParam height = Whole("height", 1, kMaxSide, kNotGiven);
        TOperationParam percent = Real("percent", 0, 10000, 0, "a percentage", 0);
        // Without a filter the resize repeats and drops pixels.
        TOperationParam filter = Choice("filter", kFilterWords, -1, "--filter");
        // The pixel format of an interpolated resize; -1: the picture's.
        TOperationParam format = Choice("format", kFormatWords, -1, "--resize-format");
        // Parameter order must match the Values indexes 0..4 read by ResizedSize and MakeResize.
        // Filter and format are reached only through their modifier words.
        add({"resize", {"--resize"}, "WxH|W|xH|P%",
             "new size; with one side the other keeps the aspect ratio\n"
             "    [--filter triangle|hermite|bell|bspline|lanczos3|mitchell]   interpolated resize\n"
             "    [--resize-format bw|gray16|gray256|color16|color256|truecolor]   its pixel format",
             "WxH, W, xH (pixels) or a percentage such as 50%", TValueSyntax::Size, {width, height, percent, filter, format}, false, MakeResize, nullptr});
    }
    add({"grey", {"--grey", "--gray"}, "", "256 grey levels", "", TValueSyntax::None, {}, false,
         Plain<TConvertToGrayTransform>(), nullptr});
    add({"negative", {"--negative"}, "", "negative picture (convert only; generate's --negative is the tools')",
         "", TValueSyntax::None, {}, true, Plain<TNegativeTransform>(), nullptr});
    add({"brightness", {"--brightness"}, "P", "brightness change in percent, -100 to 100", "", TValueSyntax::Single,
         {Real("percent", -100, 100, 3, "a percentage", 0)}, false,
         [](const TValues& v, const TDibGraphic&) -> TTransformPtr {
             auto t = std::make_unique<TBrightnessTransform>();
             t->SetPercent(v[0]);
             return t;
         },
         nullptr});
    add({"contrast", {"--contrast"}, "+N|-N", "contrast up or down by N, 0 to 100", "", TValueSyntax::Single,
         {Whole("change", -100, 100, 5)}, false,
         [](const TValues& v, const TDibGraphic&) -> TTransformPtr {
             auto t = std::make_unique<TContrastTransform>();
             // The sign chooses the direction and the magnitude the factor: -5 becomes a decrease
             // by 5, and 0 counts as an increase by 0.
             t->SetIncrease(v[0] >= 0);
             t->SetFactor(int32_t(std::abs(v[0])));
             return t;
         },
         nullptr});
    add({"autocontrast", {"--autocontrast"}, "[P]",
         "stretch the lightness to black and white; P percent of the pixels at each end may go\n"
         "                          beyond (0 to 10, default 0.5)",
         "", TValueSyntax::OptionalSingle, {Real("percentage", 0, 10, 0.5, "a percentage", 1)}, false,
         [](const TValues& v, const TDibGraphic&) -> TTransformPtr {
             auto t = std::make_unique<TAutoContrastTransform>();
             t->SetClipPercent(v[0]);
             return t;
         },
         nullptr});
    add({"gamma", {"--gamma"}, "G", "gamma correction, 0.1 to 7.0", "", TValueSyntax::Single,
         {Real("gamma", 0.1, 7.0, 1.0, "a gamma value", 1)}, false,
         [](const TValues& v, const TDibGraphic&) -> TTransformPtr {
             auto t = std::make_unique<TGammaTransform>();
             t->SetGamma(v[0]);
             return t;
         },
         nullptr});
    add({"sharpen", {"--sharpen"}, "[F]", "sharpen, factor 0 to 100 (default 10)", "", TValueSyntax::OptionalSingle,
         {Whole("factor", 0, 100, 10)}, false,
         [](const TValues& v, const TDibGraphic&) -> TTransformPtr {
             auto t = std::make_unique<TSharpenTransform>();
             // The range 0..100 fits uint8_t, so the cast keeps the value.
             t->SetFactor(uint8_t(v[0]));
             return t;
         },
         nullptr});
    add({"smooth", {"--smooth"}, "[F]", "smooth, factor 0 to 100 (default 20)", "", TValueSyntax::OptionalSingle,
         {Whole("factor", 0, 100, 20)}, false,
         [](const TValues& v, const TDibGraphic&) -> TTransformPtr {
             auto t = std::make_unique<TSmoothTransform>();
             t->SetFactor(uint8_t(v[0]));
             return t;
         },
         nullptr});
    add({"edges", {"--edges"}, "", "edge detection", "", TValueSyntax::None, {}, false, Plain<TEdgeTransform>(), nullptr});
    add({"emboss", {"--emboss"}, "", "emboss", "", TValueSyntax::None, {}, false, Plain<TEmbossTransform>(), nullptr});
    add({"deskew", {"--deskew"}, "", "straighten a scanned black-and-white page", "", TValueSyntax::None, {}, false,
         Plain<TNBDeskewTransform>(), nullptr});
    {
        // Flags have no value of their own; OperationArguments writes only their word when set.
        TOperationParam dither = Flag("dither", "--dither");
        TOperationParam quantize = Flag("quantize", "--quantize");
        add({"format", {"--format"}, "bw|gray16|gray256|color16|color256|truecolor [--dither] [--quantize]",
             "pixel format; --dither: Floyd-Steinberg, --quantize: an optimised palette", "", TValueSyntax::Single,
             {Choice("format", kFormatWords, double(ifTrueColor)), dither, quantize}, false,
             [](const TValues& v, const TDibGraphic&) -> TTransformPtr {
                 auto t = std::make_unique<TImageFormatTransform>();
                 // The format index from kFormatWords is cast directly to TImageFormat; the
                 // default is the index equal to ifTrueColor.
                 t->SetImageFormat(TImageFormat(int(v[0])));
                 t->SetDither(v[1] != 0);
                 t->SetQuantize(v[2] != 0);
                 return t;
             },
             nullptr});
    }
    return ops;
}

std::vector<TPictureMenu> MakeMenus() {
    return {{"RotateMenu", "&Drehen", true},
            {"FlipMenu", "Sp&iegeln", true},
            {"BrightnessMenu", "&Helligkeit", false},
            {"ContrastMenu", "&Kontrast", false}};
}

// Each command names an operation id and fixed values. Missing values are later filled from the
// operation's defaults, and Ask selects how the user supplies them.
std::vector<TPictureCommand> MakeCommands() {
    std::vector<TPictureCommand> c;
    auto add = [&c](TPictureCommand Command) { c.push_back(std::move(Command)); };
    // Returns the address of the element just added so the caller can set more fields. The pointer
    // is used at once, since the next push may reallocate the vector and leave it dangling.
    auto simple = [&add, &c](const char* Name, const char* Menu, const char* Caption, const char* Undo, const char* Op,
                         TValues Values = {}) {
        TPictureCommand cmd;
        cmd.Name = Name, cmd.Menu = Menu, cmd.Caption = Caption, cmd.UndoText = Undo, cmd.Operation = Op;
        cmd.Values = std::move(Values);
        add(std::move(cmd));
        return &c.back();
    };
    simple("Rotate90Menu", "RotateMenu", "&90 Grad", "Drehen 90°", "rotate", {90});
    simple("Rotate180Menu", "RotateMenu", "&180 Grad", "Drehen 180°", "rotate", {180});
    simple("Rotate270Menu", "RotateMenu", "270 Grad", "Drehen 270°", "rotate", {270});
    {
        // No values given, so the prompt supplies the angle; left unanswered, CompleteValues would
        // use the default of 45.
        TPictureCommand* cmd = simple("RotateArbitraryMenu", "RotateMenu", "&Beliebig", "Drehen %1°", "rotate");
        cmd->Ask = TAsk::Prompt;
        cmd->Prompt = {"Drehen", "Drehwinkel", "45", "Drehwinkel"};
    }
    simple("FlipHorizontalMenu", "FlipMenu", "&Horizontal", "Spiegeln horizontal", "flip", {0});
    simple("FlipVerticalMenu", "FlipMenu", "&Vertikal", "Spiegeln vertikal", "flip", {1});
    simple("NBLibDeskew", "", "Auto. Ausrichten", "Auto. Ausrichten", "deskew");
    simple("NegativeMenu", "", "&Negativ", "Negativ", "negative");
    simple("CropMenu", "", "&Ränder abschneiden", "Ränder abschneiden", "crop")->Ask = TAsk::CropDialog;
    simple("SharpenMenu", "", "&Schärfe", "Schärfe", "sharpen");
    simple("SmoothMenu", "", "&Glätten", "Glätten", "smooth");
    // Same step as the brightness operation's default of 3; the decrease command uses -3.
    simple("IncreassBrightnessMenu", "BrightnessMenu", "Helligkeit &erhöhen", "Helligkeit erhöhen", "brightness",
           {3})->OnToolBar = true;
    simple("DecreaseBrightnessMenu", "BrightnessMenu", "Helligkeit &verringern", "Helligkeit verringern",
           "brightness", {-3})->OnToolBar = true;
    simple("IncreaseContrastMenu", "ContrastMenu", "&Erhöhen", "Kontrast erhöhen", "contrast", {5});
    simple("DecreaseContrastMenu", "ContrastMenu", "&Verringern", "Kontrast verringern", "contrast", {-5});
    simple("AutoContrastMenu", "ContrastMenu", "&Auto-Kontrast", "Auto-Kontrast", "autocontrast");
    simple("EdgeDetectionMenu", "", "&Kanten erkennen", "Kanten erkennen", "edges");
    simple("EmbossMenu", "", "&Prägen", "Prägen", "emboss");
    {
        TPictureCommand* cmd = simple("GammaMenu", "", "&Gamma ...", "Gamma", "gamma");
        cmd->Ask = TAsk::Prompt;
        cmd->Prompt = {"Gamma", "Gammawert (0,1 - 7,0)", "1,0", "Gammawert"};
    }
    simple("ConvertToGrayMenu", "", "Umwandeln in Graustufen", "Umwandeln in Graustufen", "grey");
    simple("FormatConversionMenu", "", "F&ormat Umwandlung", "Format Umwandlung", "format")->Ask = TAsk::FormatDialog;
    simple("ResizeMenu", "", "&Größe verändern", "Größe verändern", "resize")->Ask = TAsk::ResizeDialog;
    return c;
}

// Fixed decimals, then the decimal point is swapped: 0.1 with 1 decimal and ',' becomes "0,1".
std::string FormatNumber(double Value, int Decimals, char DecimalPoint) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", Decimals, Value);
    std::string s = text;
    std::replace(s.begin(), s.end(), '.', DecimalPoint);
    return s;
}

// The shortest text that reads back as Value.
std::string ShortestNumber(double Value) {
    // std::to_chars with no precision writes the shortest text that reads back exactly: 90.0
    // becomes "90" and 0.5 becomes "0.5". On failure the result is empty.
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, Value);
    return std::string(text, ec == std::errc() ? end : text);
}

std::string ValueText(const TOperationParam& Param, double Value) {
    // The value of a choice is a word index; at throws for an index outside the list, such as the
    // -1 "not given" default.
    if (Param.Kind == TParamKind::Choice) return Param.Choices.at(size_t(Value));
    return ShortestNumber(Value);
}

}  // namespace

// Built on first call; function-local static initialisation runs only once. Pointers returned by
// the Find functions stay valid for the program's lifetime.
const std::vector<TOperation>& PictureOperations() {
    static const std::vector<TOperation> operations = MakeOperations();
    return operations;
}

const std::vector<TPictureMenu>& PictureMenus() {
    static const std::vector<TPictureMenu> menus = MakeMenus();
    return menus;
}

const std::vector<TPictureCommand>& PictureCommands() {
    static const std::vector<TPictureCommand> commands = MakeCommands();
    return commands;
}

// Linear search by id; nullptr when no operation matches.
const TOperation* FindOperation(std::string_view Id) {
    for (const TOperation& op : PictureOperations())
        if (op.Id == Id) return &op;
    return nullptr;
}

// An operation can have several option words (grey also answers to --gray); any of them matches.
const TOperation* FindOperationByOption(std::string_view Option) {
    for (const TOperation& op : PictureOperations())
        for (const std::string& o : op.Options)
            if (o == Option) return &op;
    return nullptr;
}

const TPictureCommand* FindPictureCommand(std::string_view Name) {
    for (const TPictureCommand& c : PictureCommands())
        if (c.Name == Name) return &c;
    return nullptr;
}

// Pads only missing trailing values and keeps extra ones: rotate with {} becomes {45}, and resize
// with {200} becomes {200, NaN, 0, -1, -1}.
TOperationValues CompleteValues(const TOperation& Operation, TOperationValues Given) {
    for (size_t i = Given.size(); i < Operation.Params.size(); ++i) Given.push_back(Operation.Params[i].Default);
    return Given;
}

// NaN and infinities are rejected. Integer, choice and flag values must also be whole: 2.5 passes
// for a Real parameter only.
bool ValidValue(const TOperationParam& Param, double Value) {
    if (!std::isfinite(Value) || Value < Param.Min || Value > Param.Max) return false;
    return Param.Kind == TParamKind::Real || Value == std::trunc(Value);
}

// The gamma parameter with ',' gives "0,1", the separator, then "7,0".
std::string RangeText(const TOperationParam& Param, const char* Separator, char DecimalPoint) {
    return FormatNumber(Param.Min, Param.Decimals, DecimalPoint) + Separator +
           FormatNumber(Param.Max, Param.Decimals, DecimalPoint);
}

// Produces the first option word, then the main value text, then each modifier whose value differs
// from its default. Resize with {200} yields "--resize" and "200x".
std::vector<std::string> OperationArguments(const TOperation& Operation, const TOperationValues& Given) {
    const TOperationValues values = CompleteValues(Operation, Given);
    std::vector<std::string> args{Operation.Options.front()};
    std::string main;
    switch (Operation.Syntax) {
        case TValueSyntax::None: break;
        case TValueSyntax::Single: main = ValueText(Operation.Params[0], values[0]); break;
        case TValueSyntax::OptionalSingle:
            // The default goes without saying.
            if (values[0] != Operation.Params[0].Default) main = ValueText(Operation.Params[0], values[0]);
            break;
        // Only parameters without a modifier word go into the comma list: crop {10, 0, 5, 0} gives
        // "10,0,5,0".
        case TValueSyntax::List:
            for (size_t i = 0; i < Operation.Params.size(); ++i)
                if (Operation.Params[i].Modifier.empty())
                    main += (main.empty() ? "" : ",") + ValueText(Operation.Params[i], values[i]);
            break;
        case TValueSyntax::Size:
            // The percentage takes precedence, as it does in ResizedSize; a missing side leaves
            // its place beside the "x" empty.
            if (values[2] > 0) main = ShortestNumber(values[2]) + "%";
            else
                main = (std::isnan(values[0]) ? "" : ShortestNumber(values[0])) + "x" +
                       (std::isnan(values[1]) ? "" : ShortestNumber(values[1]));
            break;
    }
    if (!main.empty()) args.push_back(main);
    for (size_t i = 0; i < Operation.Params.size(); ++i) {
        const TOperationParam& p = Operation.Params[i];
        // A flag contributes only its word; a choice contributes its word and the chosen entry,
        // e.g. "--filter" and "lanczos3".
        if (p.Modifier.empty() || values[i] == p.Default) continue;
        args.push_back(p.Modifier);
        if (p.Kind != TParamKind::Flag) args.push_back(ValueText(p, values[i]));
    }
    return args;
}

void ApplyOperation(const TOperation& Operation, const TOperationValues& Given, const TDibGraphic& Source,
                    TDibGraphic& Dest, const TVadareduProgressEvent& Progress) {
    const TOperationValues values = CompleteValues(Operation, Given);
    // The shortcut sees the completed values. When it handles the picture, no transform is built
    // and no progress is reported.
    if (Operation.Shortcut && Operation.Shortcut(values, Source, Dest)) return;
    TTransformPtr transform = Operation.Make(values, Source);
    transform->OnProgress = Progress;
    transform->ApplyOnDest(Source, Dest);
}

void ApplyOperationInPlace(const TOperation& Operation, const TOperationValues& Given, TDibGraphic& Picture,
                           const TVadareduProgressEvent& Progress) {
    // With a shortcut present, no transform is made here and the work goes through ApplyOperation
    // below, which tries the shortcut first.
    const TOperationValues values = CompleteValues(Operation, Given);
    TTransformPtr transform;
    if (!Operation.Shortcut) {
        transform = Operation.Make(values, Picture);
        transform->OnProgress = Progress;
        // Only transforms that work on the picture's own pixels skip moving the old picture aside.
        if (transform->AppliesInPlace()) {
            transform->Apply(Picture);
            return;
        }
    }
    // The picture as it was moves aside without copying its pixels.
    std::unique_ptr<TDibGraphic> before = Picture.ClassType()->Create();
    before->AssignMove(Picture);
    // Reuses the transform already built; otherwise ApplyOperation tries the shortcut and builds a
    // transform only if the shortcut declines.
    if (transform) transform->ApplyOnDest(*before, Picture);
    else ApplyOperation(Operation, values, *before, Picture, Progress);
}

}  // namespace tessarin
