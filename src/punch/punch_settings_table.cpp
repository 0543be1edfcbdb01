/*
 * Builds the table of scalar punch settings once and derives everything else from it: lookup by
 * id, range checks, defaults, the sheet-size check, and the help and man page text. Each entry's
 * Get and Set move its value between a PunchToolSettings and a double, so generic code (defaults,
 * range scan) reaches every field through the same two pointers. Lookups hand out pointers and
 * references into the static table, which stay valid for the rest of the run. The diameter entry
 * is built separately and never joins the scalar table.
 */
#include "punch/punch_settings_table.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "image/messages.h"
#include "image/string_format.h"
#include "punch/sheet_layout.h"

namespace tessarin {

namespace {

// Push order is the table's order, which is the window's order and the order of the range scan,
// --help and the man page. The lambdas capture nothing, so they convert to the plain function
// pointers Get and Set hold.
std::vector<TPunchSettingInfo> MakeTable() {
    std::vector<TPunchSettingInfo> t;
    {
        TPunchSettingInfo s;
        s.Id = "cell";
        s.Name = N_("cell size");
        s.Label = "Pixel Scannen";
        s.Hint = "Pixel die gescannt werden";
        s.Option = "--cell";
        s.ValueHelp = "N";
        s.Help = "Cell size in pixels; one hole at most per cell, one pitch between holes.";
        s.Unit = "px";
        s.Kind = TPunchValueKind::Integer;
        // The generator reads the cell as a 16-bit pixel count; a cell needs at least one.
        s.Min = 1, s.Max = 65535, s.Default = 6, s.Step = 1;
        s.FileType = TPunchFileType::Int32, s.FileOffset = 8;
        s.FilePlace = "settings file, record 1, bytes 8 to 11 (32-bit integer)";
        s.Get = [](const PunchToolSettings& p) { return double(p.CellSize()); };
        // The cast drops any fraction, so 6.7 becomes 6; PunchValueValid is what rejects fractions
        // for Integer kinds.
        s.Set = [](PunchToolSettings& p, double v) { p.SetCellSize(int32_t(v)); };
        t.push_back(s);
    }
    {
        TPunchSettingInfo s;
        s.Id = "factor";
        s.Name = N_("factor");
        s.Label = "Faktor:";
        s.Hint = "Vergrößerungsfaktor";
        s.Option = "--factor";
        s.ValueHelp = "F";
        s.Help = "Millimetres per pixel: the sheet is the picture's size times F.";
        s.Unit = "mm/px";
        s.Kind = TPunchValueKind::Real;
        // Up to a metre per pixel.
        s.Min = 1, s.Max = 1000, s.Default = 1, s.Step = 0.1, s.Decimals = 10;
        s.FileType = TPunchFileType::Double, s.FileOffset = 16;
        s.FilePlace = "settings file, record 1, bytes 16 to 23 (IEEE 754 double)";
        s.Get = [](const PunchToolSettings& p) { return p.Factor(); };
        // SetFactor raises NaN and values below 1.0 to 1.0, so Get never returns less than 1 here.
        s.Set = [](PunchToolSettings& p, double v) { p.SetFactor(v); };
        t.push_back(s);
    }
    {
        TPunchSettingInfo s;
        s.Id = "tolerance";
        s.Name = N_("tolerance");
        s.Label = "Toleranz";
        s.Hint = "Farbtoleranz ";
        s.Option = "--tolerance";
        s.ValueHelp = "T";
        s.Help = "Shifts all brightness thresholds by T.";
        s.Kind = TPunchValueKind::Integer;
        // Brightness runs from 0 to 255: a shift beyond 255 either way changes nothing more.
        s.Min = -255, s.Max = 255, s.Default = 0, s.Step = 1;
        s.FileType = TPunchFileType::Int32, s.FileOffset = 12;
        s.FilePlace = "settings file, record 1, bytes 12 to 15 (32-bit integer)";
        s.Get = [](const PunchToolSettings& p) { return double(p.Tolerance()); };
        s.Set = [](PunchToolSettings& p, double v) { p.SetTolerance(int32_t(v)); };
        t.push_back(s);
    }
    {
        TPunchSettingInfo s;
        s.Id = "negative";
        s.Name = N_("negative");
        s.Label = "als Negativ";
        s.Hint = "Bild Negativ erzeugen";
        s.Option = "--negative";
        s.Help = "The tools follow the inverted brightness (\"als Negativ\" in the desktop program).";
        s.Kind = TPunchValueKind::Flag;
        // Set treats any nonzero value as on, so 0.5 would switch the flag on; only 0 and 1 pass
        // PunchValueValid.
        s.Min = 0, s.Max = 1, s.Default = 0;
        s.FileType = TPunchFileType::Byte, s.FileOffset = 5;
        s.FilePlace = "settings file, record 1, byte 5 (0 or 1)";
        s.Get = [](const PunchToolSettings& p) { return p.Negative() ? 1.0 : 0.0; };
        s.Set = [](PunchToolSettings& p, double v) { p.SetNegative(v != 0); };
        t.push_back(s);
    }
    {
        TPunchSettingInfo s;
        s.Id = "brightness";
        s.Name = N_("brightness source");
        s.Label = "Helligkeit:";
        s.Hint = "Woran die Helligkeit einer Zelle gemessen wird";
        s.Option = "--brightness-from";
        s.ValueHelp = "code|luminance";
        s.Help = "What a cell's brightness is measured by: code (the desktop program's "
                 "\"Farbcode\"), a code of the colour in which blue counts most, or luminance (\"Luminanz\"), "
                 "the Rec. 709 luminance on the same 0 to 255 scale.";
        s.Kind = TPunchValueKind::Choice;
        // The value is the index into Choices and ChoiceLabels, so the default 0 is "code".
        s.Min = 0, s.Max = 1, s.Default = 0;
        s.Choices = {"code", "luminance"};
        s.ChoiceLabels = {"Farbcode (Standard)", "Luminanz"};
        // FileType stays None and FileOffset -1: the settings file does not hold this value.
        s.FilePlace = "window settings, Lochbild/Helligkeit";
        s.Get = [](const PunchToolSettings& p) {
            return p.Brightness() == TBrightnessSource::bsLuminance ? 1.0 : 0.0;
        };
        s.Set = [](PunchToolSettings& p, double v) {
            p.SetBrightness(v != 0 ? TBrightnessSource::bsLuminance : TBrightnessSource::bsCode);
        };
        t.push_back(s);
    }
    {
        TPunchSettingInfo s;
        s.Id = "min-bridge";
        s.Name = N_("minimum bridge");
        s.Label = "Mindeststeg (mm)";
        s.Hint = "Schmalster Steg zwischen zwei Löchern, den das Blech braucht";
        s.Option = "--min-bridge";
        s.ValueHelp = "MM";
        s.Help = "The narrowest bridge the sheet may have, in millimetres. Given, it also sets the exit status: "
                 "a pattern with a narrower bridge still writes its files, and the command ends with status 3.";
        s.Unit = "mm";
        s.Kind = TPunchValueKind::Real;
        s.Min = 0, s.Max = 1000, s.Default = 1, s.Step = 0.1, s.Decimals = 2;
        s.FilePlace = "window settings, Lochbild/Mindeststeg";
        s.Get = [](const PunchToolSettings& p) { return p.MinimumBridge(); };
        s.Set = [](PunchToolSettings& p, double v) { p.SetMinimumBridge(v); };
        t.push_back(s);
    }
    return t;
}

// A value as the messages write it: whole numbers whole, the language's decimal separator.
std::string ValueText(double Value) { return DecimalText(Value, 15); }

// Plain help text as roff: hyphens as minus signs, quotes as typographic ones.
std::string Roff(const std::string& Text) {
    std::string out;
    // The first quote flips open to false and emits the left quote, the next flips it back for the
    // right one, so "als Negativ" becomes \(lqals Negativ\(rq. Each call starts fresh.
    bool open = true;
    for (char c : Text) {
        // In roff a plain '-' is a hyphen; "\-" prints a minus, so "--cell" stays copyable as
        // \-\-cell.
        if (c == '-') out += "\\-";
        else if (c == '"') out += (open = !open) ? "\\(rq" : "\\(lq";
        else out += c;
    }
    return out;
}

// The leading space lets the result be appended straight after Help. Cell size gives " From 1 to
// 65535 px, default 6."; a choice names its default word; a flag adds nothing. Choices.at throws
// if Default is no index of Choices.
std::string RangeWords(const TPunchSettingInfo& s) {
    const std::string unit = s.Unit.empty() ? "" : " " + s.Unit;
    switch (s.Kind) {
        case TPunchValueKind::Flag: return {};
        case TPunchValueKind::Choice: return " Default: " + s.Choices.at(size_t(s.Default)) + ".";
        default: return Format(" From %g to %g%s, default %g.", s.Min, s.Max, unit.c_str(), s.Default);
    }
}

}  // namespace

// A function-local static is built on first use, once, even with threads.
const std::vector<TPunchSettingInfo>& PunchSettings() {
    static const std::vector<TPunchSettingInfo> table = MakeTable();
    return table;
}

// Linear search over the scalar table only, so "diameter" is not found here.
const TPunchSettingInfo* FindPunchSetting(const std::string& Id) {
    for (const TPunchSettingInfo& s : PunchSettings())
        if (s.Id == Id) return &s;
    return nullptr;
}

const TPunchSettingInfo& PunchSetting(const std::string& Id) {
    const TPunchSettingInfo* s = FindPunchSetting(Id);
    // Unlike FindPunchSetting, an unknown id throws rather than returning null.
    if (!s) throw std::out_of_range("no punch setting " + Id);
    return *s;
}

// Not part of PunchSettings(), so PunchDefaults, the range scan, --help and the man page never see
// it.
const TPunchSettingInfo& PunchDiameterInfo() {
    static const TPunchSettingInfo info = [] {
        TPunchSettingInfo s;
        s.Id = "diameter";
        s.Name = N_("diameter");
        s.Label = "Durchmesser (mm)";
        s.Hint = "Lochdurchmesser der Stufe in mm";
        s.Unit = "mm";
        s.Kind = TPunchValueKind::Real;
        s.Min = 1, s.Max = 12, s.Step = 0.1, s.Decimals = 1;
        s.FileType = TPunchFileType::Int32, s.FileOffset = 0;
        s.FilePlace = "settings file, records 1 to 21, bytes 0 to 3: the position in the list 1.0 to 12.0";
        return s;
    }();
    return info;
}

bool PunchValueValid(const TPunchSettingInfo& Info, double Value) {
    // NaN and infinities fail isfinite before the range test.
    if (!std::isfinite(Value) || Value < Info.Min || Value > Info.Max) return false;
    // Every kind but Real must be whole: a cell of 6.5 fails, a factor of 6.5 passes, a tolerance
    // of -256 fails on range.
    return Info.Kind == TPunchValueKind::Real || Value == std::trunc(Value);
}

std::string PunchRangeError(const TPunchSettingInfo& Info, double Value) {
    if (PunchValueValid(Info, Value)) return {};
    // N_ only marks the name for translation; _() translates it here, at run time.
    return Format(_("the %s %s is out of range: it must be from %s to %s"), _(Info.Name.c_str()),
                  ValueText(Value).c_str(), ValueText(Info.Min).c_str(), ValueText(Info.Max).c_str());
}

std::string PunchSettingsRangeError(const PunchToolSettings& Settings) {
    for (const TPunchSettingInfo& s : PunchSettings()) {
        // The first failing entry in table order wins, so a bad cell size is reported before a bad
        // factor.
        std::string error = PunchRangeError(s, s.Get(Settings));
        if (!error.empty()) return error;
    }
    return {};
}

PunchToolSettings PunchDefaults() {
    PunchToolSettings p;
    // The constructor has already set the level diameters; the table only overrides the scalar
    // values.
    for (const TPunchSettingInfo& s : PunchSettings()) s.Set(p, s.Default);
    return p;
}

std::string SheetSizeError(int64_t Width, int64_t Height, double Factor) {
    // Only the longer side matters, since both sides share one factor.
    const double side = double(std::max(Width, Height)) * Factor;
    if (side <= kMaxSheetMillimetres) return {};
    return Format(_("%lld x %lld pixels at %s mm a pixel make a sheet of %.0f mm; hole positions beyond 167,772 mm "
                    "lose their hundredths of a millimetre"),
                  static_cast<long long>(Width), static_cast<long long>(Height), DecimalText(Factor).c_str(), side);
}

double LargestExactFactor(int64_t Width, int64_t Height) {
    // At least 1 keeps an empty or zero-sized picture from dividing by zero.
    const int64_t side = std::max<int64_t>(1, std::max(Width, Height));
    return kMaxSheetMillimetres / double(side);
}

std::string PunchSettingsManSection() {
    std::string out;
    for (const TPunchSettingInfo& s : PunchSettings()) {
        // An entry without an option has no command line form and gets no man page item.
        if (s.Option.empty()) continue;
        out += ".TP\n";
        if (s.ValueHelp.empty()) out += ".B " + Roff(s.Option) + "\n";
        else if (s.Kind == TPunchValueKind::Choice) out += ".BR " + Roff(s.Option) + " \" " + s.ValueHelp + "\"\n";
        else out += ".BI " + Roff(s.Option) + " \" " + s.ValueHelp + "\"\n";
        out += Roff(s.Help) + Roff(RangeWords(s)) + "\n";
    }
    return out;
}

std::string PunchSettingsUsage() {
    std::string out = "Punch settings of generate (they override those of --settings):\n";
    for (const TPunchSettingInfo& s : PunchSettings()) {
        if (s.Option.empty()) continue;
        const std::string head = "  " + s.Option + (s.ValueHelp.empty() ? "" : " " + s.ValueHelp);
        const std::string indent(28, ' ');
        std::string line = head;
        // A head of 28 columns or more cannot share a line with the text, so it stands alone and
        // the text starts on a fresh indented line.
        if (line.size() >= indent.size()) {
            out += line + "\n";
            line = indent;
        }
        line.resize(indent.size(), ' ');
        // Wrapped at 100 columns, the lines after the first under the text.
        const std::string text = s.Help + RangeWords(s);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find(' ', start);
            if (end == std::string::npos) end = text.size();
            const std::string word = text.substr(start, end - start);
            // Wraps only once the line holds a word past the indent, so a word longer than the
            // room left still gets a line of its own rather than looping.
            if (line.size() > indent.size() && line.size() + 1 + word.size() > 100) {
                out += line + "\n";
                line = indent;
            }
            if (line.size() > indent.size()) line += ' ';
            line += word;
            // Skips the space; after the last word start passes the end and the loop stops.
            start = end + 1;
        }
        out += line + "\n";
    }
    return out;
}

}  // namespace tessarin
