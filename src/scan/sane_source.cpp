/*
 * Acts as a TWAIN data source backed by a SANE device, and keeps the TWAIN state in FState: 4
 * open, 5 enabled, 6 image ready, 7 transferring. Capability and layout requests mostly store
 * values in fields, and ApplyToDevice pushes them to the device only when a scan starts. The flow
 * runs from UserInterface (enable) to ProcessEvent (settings dialog, apply, StartPage), then
 * ImageInfo, then NativeTransfer (ReadPage, conversion to a DIB), then PendingTransfers, which
 * starts the next feeder sheet or calls EndScan. Every device call runs on the worker through
 * FWorker.Call or Run, and FWorker.Beat follows each call that may block.
 */
#include "scan/sane_source.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>

#include "image/errors.h"
#include "image/messages.h"
#include "image/pixel_types.h"
#include "image/string_format.h"
#include "scan/scanner_session.h"
#include "scan/twain_memory.h"

namespace tessarin {

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative char values
// other than EOF.
std::string Lower(std::string Text) {
    for (char& c : Text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return Text;
}

// Only Text is lowered, so Part must already be lowercase; for example, "ADF Front" contains
// "adf".
bool Contains(const std::string& Text, const char* Part) { return Lower(Text).find(Part) != std::string::npos; }

// Decides by name fragments: "Automatic Document Feeder" counts as a feeder, "Flatbed" does not.
bool IsFeeder(const std::string& Source) {
    return Contains(Source, "adf") || Contains(Source, "feeder") || Contains(Source, "automatic document");
}

// The outer loop runs over the modes, so the first mode in the device's order that matches any
// part wins. For example, modes {"Color", "Gray"} with parts {"gray", "grey"} give "Gray". The
// result is empty when nothing matches.
std::string FindMode(const std::vector<std::string>& Modes, std::initializer_list<const char*> Parts) {
    for (const std::string& m : Modes)
        for (const char* p : Parts)
            if (Contains(m, p)) return m;
    return {};
}

// -1000..1000 onto the option's range.
double ScaleToRange(int Value, std::pair<double, double> Range) {
    // Example: Value 500 on range -100..100 gives mid 0 + 100 * 0.5 = 50, and -1000 on 0..255
    // gives 127.5 - 127.5 = 0.
    const double mid = (Range.first + Range.second) / 2, half = (Range.second - Range.first) / 2;
    return mid + half * Value / 1000.0;
}

// Converts the devices' millimetre options to TWAIN inches for layout and physical size.
double MillimetresPerInch = 25.4;

// Builds TWAIN 16.16 fixed point by rounding; for example, 8.5 becomes 557056, which splits into
// Whole 8 and Frac 32768.
TW_FIX32 FloatToFix32(double Value) {
    const int32_t v = int32_t(std::lround(Value * 65536.0));
    return TW_FIX32{TW_INT16(v >> 16), TW_UINT16(v & 0xFFFF)};
}

// ConType is set before the allocation, so on failure the caller gets TWRC_FAILURE with no
// container. On success the filled container is left in Cap.hContainer.
TW_UINT16 SetOneValue(TW_CAPABILITY& Cap, TW_UINT16 ItemType, TW_UINT32 Item) {
    Cap.ConType = TWON_ONEVALUE;
    Cap.hContainer = TwainAlloc(sizeof(TW_ONEVALUE));
    if (!Cap.hContainer) return TWRC_FAILURE;
    auto* one = static_cast<TW_ONEVALUE*>(Cap.hContainer);
    one->ItemType = ItemType;
    one->Item = Item;
    return TWRC_SUCCESS;
}

// Offered in the settings dialog when the device gives its resolution only as a range.
const std::vector<uint16_t> kCommonResolutions = {50, 75, 100, 150, 200, 300, 400, 600, 1200, 2400};

}  // namespace

std::string SaneStatusText(SANE_Status Status) {
    // SANE's own words (sane_strstatus), marked here so that the window says them in German.
    switch (Status) {
        case SANE_STATUS_GOOD: return _("Success");
        case SANE_STATUS_UNSUPPORTED: return _("Operation not supported");
        case SANE_STATUS_CANCELLED: return _("Operation was cancelled");
        case SANE_STATUS_DEVICE_BUSY: return _("Device busy");
        case SANE_STATUS_INVAL: return _("Invalid argument");
        case SANE_STATUS_EOF: return _("End of file reached");
        case SANE_STATUS_JAMMED: return _("Document feeder jammed");
        case SANE_STATUS_NO_DOCS: return _("Document feeder out of documents");
        case SANE_STATUS_COVER_OPEN: return _("Scanner cover is open");
        case SANE_STATUS_IO_ERROR: return _("Error during device I/O");
        case SANE_STATUS_NO_MEM: return _("Out of memory");
        case SANE_STATUS_ACCESS_DENIED: return _("Access to resource has been denied");
    }
    // Any code not listed above gets a message carrying its number.
    return Format(_("Unknown SANE status code %d"), int(Status));
}

TSaneSource::TSaneSource(TSaneWorker& Worker, const TSourceDescription& Description)
    : FWorker(Worker), FDescription(Description) {
    // The open runs on the worker, and only its status comes back to this thread.
    const SANE_Status status = FWorker.Call([this] {
        const SANE_Status opened = ScannerSystem().Open(FDescription.DeviceName, FDevice);
        FWorker.Beat();
        return opened;
    });
    if (status != SANE_STATUS_GOOD) throw EVadareduError(SaneStatusText(status));
}

TSaneSource::~TSaneSource() {
    // Worker.Run can throw, and the catch keeps the destructor from throwing. A started scan is
    // cancelled before the device is reset.
    try {
        FWorker.Run([this] {
            if (FScanStarted) FDevice->Cancel();
            FDevice.reset();
        });
    } catch (...) {
        // A backend that does not answer keeps its device.
        if (FWorker.Lost()) static_cast<void>(FDevice.release());
    }
}

// ---------------------------------------------------------------- capabilities

TImageFormat TSaneSource::ImageFormat() const {
    // Maps the stored pixel type and depth to a format: GRAY 4 gives ifGray16, GRAY 8 gives
    // ifGray256, and RGB or any other type gives ifTrueColor.
    switch (FPixelType) {
        case TWPT_BW: return ifBlackWhite;
        case TWPT_GRAY: return FBitDepth == 4 ? ifGray16 : ifGray256;
        case TWPT_PALETTE: return FBitDepth == 4 ? ifColor16 : ifColor256;
        default: return ifTrueColor;
    }
}

bool TSaneSource::SetPixelType(TW_UINT16 PixelType, TW_UINT16 BitDepth) {
    // Stores both values without checking them, which leaves validation to the callers.
    FPixelType = PixelType;
    FBitDepth = BitDepth;
    return true;
}

std::string TSaneSource::FeederSource() const {
    // Must run on the worker because it queries the device. It returns the first scan source whose
    // name looks like a feeder, or an empty string when there is none or the device has no source
    // list.
    for (const std::string& s : FDevice->TextChoices(SANE_NAME_SCAN_SOURCE))
        if (IsFeeder(s)) return s;
    return {};
}

std::string TSaneSource::FlatbedSource() const {
    for (const std::string& s : FDevice->TextChoices(SANE_NAME_SCAN_SOURCE))
        if (!IsFeeder(s)) return s;
    return {};
}

TW_UINT16 TSaneSource::Capability(TW_UINT16 Msg, TW_CAPABILITY& Cap) {
    // GET and GETCURRENT both answer with the current value. SET is accepted only in state 4,
    // before the source is enabled.
    if (Msg == MSG_GET || Msg == MSG_GETCURRENT) return GetCapability(Cap);
    if (Msg == MSG_SET) {
        if (FState != 4) return Fail(TWCC_SEQERROR);
        return SetCapability(Cap);
    }
    return Fail(TWCC_CAPBADOPERATION);
}

TW_UINT16 TSaneSource::GetCapability(TW_CAPABILITY& Cap) {
    // Each case picks a type and an item, then one ONEVALUE container is filled at the end. Most
    // values come from fields; only brightness and contrast availability, the feeder and the
    // physical size ask the device.
    bool ok = true;
    TW_UINT16 type = TWTY_UINT16;
    TW_UINT32 item = 0;
    switch (Cap.Cap) {
        // Only the low 16 bits are kept, so -1 (all pages) becomes 0xFFFF, which reads back as -1
        // as a TW_INT16.
        case CAP_XFERCOUNT: type = TWTY_INT16; item = TW_UINT16(FXferCount); break;
        case ICAP_XFERMECH: item = TWSX_NATIVE; break;
        case ICAP_UNITS: item = TWUN_INCHES; break;
        case ICAP_PIXELTYPE: item = FPixelType; break;
        case ICAP_BITDEPTH: item = FBitDepth; break;
        case CAP_INDICATORS: type = TWTY_BOOL; item = FIndicators; break;
        // Only the whole part is reported; FXDpi 300 becomes {300, 0}.
        case ICAP_XRESOLUTION: type = TWTY_FIX32; item = ItemFromFix32(TW_FIX32{TW_INT16(FXDpi), 0}); break;
        case ICAP_YRESOLUTION: type = TWTY_FIX32; item = ItemFromFix32(TW_FIX32{TW_INT16(FYDpi), 0}); break;
        case ICAP_THRESHOLD: type = TWTY_FIX32; item = ItemFromFix32(TW_FIX32{TW_INT16(FThreshold), 0}); break;
        case ICAP_BITDEPTHREDUCTION: item = TWBR_THRESHOLD; break;
        case ICAP_BRIGHTNESS:
        case ICAP_CONTRAST: {
            const char* name = Cap.Cap == ICAP_BRIGHTNESS ? SANE_NAME_BRIGHTNESS : SANE_NAME_CONTRAST;
            // When the device lacks the option, the stored value is not reported and the request
            // fails with CAPUNSUPPORTED.
            ok = FWorker.Call([this, name] { return FDevice->Has(name); });
            type = TWTY_FIX32;
            item = ItemFromFix32(TW_FIX32{TW_INT16(Cap.Cap == ICAP_BRIGHTNESS ? FBrightness : FContrast), 0});
            break;
        }
        case CAP_FEEDERLOADED:
            // SANE cannot tell whether paper lies in the feeder; a device with one counts as loaded.
            type = TWTY_BOOL;
            item = FWorker.Call([this] { return !FeederSource().empty(); });
            break;
        case CAP_FEEDERENABLED: {
            type = TWTY_BOOL;
            // A device without a feeder gives nullopt, which reports the capability as
            // unsupported. Otherwise the result is the source chosen here, or else the device's
            // current source.
            const std::optional<bool> enabled = FWorker.Call([this]() -> std::optional<bool> {
                if (FeederSource().empty()) return std::nullopt;
                if (!FSourceName.empty()) return IsFeeder(FSourceName);
                return IsFeeder(FDevice->Text(SANE_NAME_SCAN_SOURCE).value_or(""));
            });
            ok = enabled.has_value();
            item = enabled.value_or(false);
            break;
        }
        case ICAP_PHYSICALWIDTH:
        case ICAP_PHYSICALHEIGHT: {
            const bool width = Cap.Cap == ICAP_PHYSICALWIDTH;
            // The extent is the bottom-right range's maximum minus the top-left range's minimum
            // (or 0). Only the bottom-right unit is checked for millimetres. For example, a
            // maximum of 215.9 mm with a minimum of 0 gives 8.5 inches.
            const std::optional<double> inches = FWorker.Call([this, width]() -> std::optional<double> {
                const char* lo = width ? SANE_NAME_SCAN_TL_X : SANE_NAME_SCAN_TL_Y;
                const char* hi = width ? SANE_NAME_SCAN_BR_X : SANE_NAME_SCAN_BR_Y;
                const auto a = FDevice->NumberRange(lo), b = FDevice->NumberRange(hi);
                if (!b || FDevice->Unit(hi) != SANE_UNIT_MM) return std::nullopt;
                return (b->second - (a ? a->first : 0.0)) / MillimetresPerInch;
            });
            ok = inches.has_value();
            type = TWTY_FIX32;
            item = ItemFromFix32(FloatToFix32(inches.value_or(0)));
            break;
        }
        default: return Fail(TWCC_CAPUNSUPPORTED);
    }
    if (!ok) return Fail(TWCC_CAPUNSUPPORTED);
    if (SetOneValue(Cap, type, item) != TWRC_SUCCESS) return Fail(TWCC_LOWMEMORY);
    return TWRC_SUCCESS;
}

TW_UINT16 TSaneSource::SetCapability(TW_CAPABILITY& Cap) {
    // Only a single value is accepted, and a copy of it is read.
    if (Cap.ConType != TWON_ONEVALUE || !Cap.hContainer) return Fail(TWCC_BADVALUE);
    const TW_ONEVALUE one = *static_cast<const TW_ONEVALUE*>(Cap.hContainer);
    // Takes the whole part of a FIX32 item and drops the fraction, so 150.5 dpi becomes 150.
    const auto whole = [&] { return int(Fix32FromItem(one.Item).Whole); };
    switch (Cap.Cap) {
        // The low 16 bits are read as signed, so 0xFFFF means -1.
        case CAP_XFERCOUNT: FXferCount = TW_INT16(one.Item & 0xFFFF); return TWRC_SUCCESS;
        case ICAP_XFERMECH: return TW_UINT16(one.Item) == TWSX_NATIVE ? TWRC_SUCCESS : Fail(TWCC_BADVALUE);
        case ICAP_UNITS: return TW_UINT16(one.Item) == TWUN_INCHES ? TWRC_SUCCESS : Fail(TWCC_BADVALUE);
        case ICAP_PIXELTYPE: {
            const TW_UINT16 type = TW_UINT16(one.Item);
            // Accepts the TWAIN types BW, GRAY, RGB and PALETTE (0 to 3) and nothing above them.
            if (type > TWPT_PALETTE) return Fail(TWCC_BADVALUE);
            // The depth follows the type until the application sets it.
            const TW_UINT16 depth = type == TWPT_BW ? 1 : type == TWPT_RGB ? 24 : 8;
            SetPixelType(type, depth);
            return TWRC_SUCCESS;
        }
        case ICAP_BITDEPTH: {
            const TW_UINT16 depth = TW_UINT16(one.Item);
            // The only accepted pairs are BW with 1, GRAY or PALETTE with 4 or 8, and RGB with 24.
            const bool valid = (FPixelType == TWPT_BW && depth == 1) ||
                               ((FPixelType == TWPT_GRAY || FPixelType == TWPT_PALETTE) && (depth == 4 || depth == 8)) ||
                               (FPixelType == TWPT_RGB && depth == 24);
            if (!valid) return Fail(TWCC_BADVALUE);
            FBitDepth = depth;
            return TWRC_SUCCESS;
        }
        case CAP_INDICATORS: FIndicators = TW_UINT16(one.Item) != 0; return TWRC_SUCCESS;
        case ICAP_XRESOLUTION:
        case ICAP_YRESOLUTION: {
            const int dpi = whole();
            // A value below 1, such as 0.5 whose whole part is 0, is refused. TW_INT16 keeps the
            // whole part at or below 32767, so the uint16_t cast keeps its value.
            if (dpi < 1) return Fail(TWCC_BADVALUE);
            (Cap.Cap == ICAP_XRESOLUTION ? FXDpi : FYDpi) = uint16_t(dpi);
            return TWRC_SUCCESS;
        }
        case ICAP_BRIGHTNESS:
        case ICAP_CONTRAST: {
            const char* name = Cap.Cap == ICAP_BRIGHTNESS ? SANE_NAME_BRIGHTNESS : SANE_NAME_CONTRAST;
            // The device is asked on the worker whether the option exists. The clamped value
            // reaches the device only at scan start, through ScaleToRange.
            if (!FWorker.Call([this, name] { return FDevice->Has(name); })) return Fail(TWCC_CAPUNSUPPORTED);
            (Cap.Cap == ICAP_BRIGHTNESS ? FBrightness : FContrast) = std::clamp(whole(), -1000, 1000);
            return TWRC_SUCCESS;
        }
        // Kept on a 0..255 scale. ApplyToDevice maps it onto the device's threshold range, and the
        // conversion to a DIB receives it as well.
        case ICAP_THRESHOLD: FThreshold = std::clamp(whole(), 0, 255); return TWRC_SUCCESS;
        case ICAP_BITDEPTHREDUCTION:
            // Black and white comes from a threshold here; the halftones are not offered.
            return TW_UINT16(one.Item) == TWBR_THRESHOLD ? TWRC_SUCCESS : Fail(TWCC_BADVALUE);
        case CAP_FEEDERENABLED: {
            const bool on = TW_UINT16(one.Item) != 0;
            // Turning the feeder on needs a feeder source, and turning it off needs any other
            // source. The two misses fail with different codes.
            const std::string name = FWorker.Call([this, on] { return on ? FeederSource() : FlatbedSource(); });
            if (name.empty()) return Fail(on ? TWCC_CAPUNSUPPORTED : TWCC_BADVALUE);
            FSourceName = name;
            return TWRC_SUCCESS;
        }
        default: return Fail(TWCC_CAPUNSUPPORTED);
    }
}

// ---------------------------------------------------------------- user interface and events

TW_UINT16 TSaneSource::UserInterface(TW_UINT16 Msg, const TW_USERINTERFACE& Ui) {
    // Enabling moves from state 4 to 5 and resets the per-batch counters. Scanning does not start
    // here but on the next ProcessEvent.
    if (Msg == MSG_ENABLEDS) {
        if (FState != 4) return Fail(TWCC_SEQERROR);
        FState = 5;
        FShowUI = Ui.ShowUI != 0;
        FUiPending = FShowUI;
        FScanStarted = false;
        FTransferred = 0;
        FEndOfBatch = false;
        return TWRC_SUCCESS;
    }
    if (Msg == MSG_DISABLEDS) {
        // Disabling from state 6 or 7 ends the running scan before returning to state 4.
        if (FState < 5) return Fail(TWCC_SEQERROR);
        if (FState > 5) EndScan();
        FState = 4;
        return TWRC_SUCCESS;
    }
    return Fail(TWCC_BADPROTOCOL);
}

// Runs on the worker because it queries the device. Example: a range of 75..1200 with FXDpi 250
// gives 75, 100, 150, 200, 250, 300, 400, 600, 1200, since the current value is always added, then
// sorted and deduplicated.
TSourceSettings TSaneSource::ReadSettings() {
    TSourceSettings s;
    s.Title = FDescription.Vendor + " " + FDescription.Model + " (" + FDescription.DeviceName + ")";
    s.Resolution = FXDpi;
    std::vector<double> choices = FDevice->NumberChoices(SANE_NAME_SCAN_RESOLUTION);
    if (choices.empty()) {
        if (const auto range = FDevice->NumberRange(SANE_NAME_SCAN_RESOLUTION))
            for (uint16_t r : kCommonResolutions)
                if (r >= range->first && r <= range->second) choices.push_back(r);
    }
    for (double c : choices)
        if (c >= 1 && c <= 65535) s.Resolutions.push_back(uint16_t(std::lround(c)));
    if (std::find(s.Resolutions.begin(), s.Resolutions.end(), FXDpi) == s.Resolutions.end())
        s.Resolutions.push_back(FXDpi);
    std::sort(s.Resolutions.begin(), s.Resolutions.end());
    s.Resolutions.erase(std::unique(s.Resolutions.begin(), s.Resolutions.end()), s.Resolutions.end());
    s.ImageFormats = {ifBlackWhite, ifGray16, ifGray256, ifColor16, ifColor256, ifTrueColor};
    s.ImageFormat = ImageFormat();
    s.Sources = FDevice->TextChoices(SANE_NAME_SCAN_SOURCE);
    const std::string current =
        FSourceName.empty() ? FDevice->Text(SANE_NAME_SCAN_SOURCE).value_or("") : FSourceName;
    for (size_t i = 0; i < s.Sources.size(); ++i)
        if (s.Sources[i] == current) s.SourceIndex = int(i);
    return s;
}

TW_UINT16 TSaneSource::ProcessEvent(TW_EVENT& Event) {
    Event.TWMessage = MSG_NULL;
    // Acts only in state 5 before a scan has started, so each enable starts at most one attempt.
    if (FState != 5 || FScanStarted) return TWRC_NOTDSEVENT;
    if (FUiPending) {
        FUiPending = false;
        TSourceSettings settings = FWorker.Call([this] { return ReadSettings(); });
        // A dialog the user does not confirm asks the application to close the source instead of
        // scanning.
        if (!ScanPlatform().EditSourceSettings(settings)) {
            Event.TWMessage = MSG_CLOSEDSREQ;
            return TWRC_DSEVENT;
        }
        // The dialog's single resolution applies to both axes.
        FXDpi = FYDpi = settings.Resolution;
        switch (settings.ImageFormat) {
            case ifBlackWhite: SetPixelType(TWPT_BW, 1); break;
            case ifGray16: SetPixelType(TWPT_GRAY, 4); break;
            case ifGray256: SetPixelType(TWPT_GRAY, 8); break;
            case ifColor16: SetPixelType(TWPT_PALETTE, 4); break;
            case ifColor256: SetPixelType(TWPT_PALETTE, 8); break;
            default: SetPixelType(TWPT_RGB, 24); break;
        }
        if (settings.SourceIndex >= 0 && size_t(settings.SourceIndex) < settings.Sources.size())
            FSourceName = settings.Sources[size_t(settings.SourceIndex)];
    }
    // Set before the attempt, so a failure is not retried on later events.
    FScanStarted = true;
    FError.clear();
    TStartResult started = TStartResult::Failed;
    try {
        // The settings are applied and the page is started in one worker call, so the start always
        // sees the new settings.
        started = FWorker.Call([this] {
            ApplyToDevice();
            return StartPage();
        });
    } catch (const std::exception& e) {
        // An exception from ApplyToDevice, StartPage or the worker leaves started at Failed with
        // its text in FError.
        FError = FDescription.ProductName + ": " + e.what();
    }
    if (started == TStartResult::Started) {
        FState = 6;
        Event.TWMessage = MSG_XFERREADY;
    } else {
        if (!FError.empty()) ScanPlatform().ShowMessage(FError);
        Event.TWMessage = MSG_CLOSEDSREQ;
    }
    return TWRC_DSEVENT;
}

// ---------------------------------------------------------------- the device (worker side)

void TSaneSource::ApplyToDevice() {
    // Runs on the worker. The results of SetText and SetNumber are not checked, so a refused
    // option keeps the device's value. The resolution actually used is read back at the end.
    TScannerSession& d = *FDevice;
    if (!FSourceName.empty()) d.SetText(SANE_NAME_SCAN_SOURCE, FSourceName);
    const TImageFormat format = ImageFormat();
    const std::vector<std::string> modes = d.TextChoices(SANE_NAME_SCAN_MODE);
    const std::string lineart = FindMode(modes, {"lineart", "binary", "black"});
    const std::string gray = FindMode(modes, {"gray", "grey"});
    const std::string color = FindMode(modes, {"color", "colour"});
    // Sets the depth only when it appears in the device's word list; a depth given as a range or
    // not offered stays as the device has it.
    const auto setDepth = [&d](int Depth) {
        const std::vector<double> depths = d.NumberChoices(SANE_NAME_BIT_DEPTH);
        if (std::find(depths.begin(), depths.end(), double(Depth)) != depths.end())
            d.SetNumber(SANE_NAME_BIT_DEPTH, Depth);
    };
    if (format == ifBlackWhite) {
        if (!lineart.empty()) {
            d.SetText(SANE_NAME_SCAN_MODE, lineart);
            // Example: FThreshold 128 on a device range of 0..100 gives 50.2, which SetNumber then
            // rounds or snaps.
            if (const auto range = d.NumberRange(SANE_NAME_THRESHOLD))
                d.SetNumber(SANE_NAME_THRESHOLD, range->first + (range->second - range->first) * FThreshold / 255.0);
        } else if (!gray.empty()) {
            d.SetText(SANE_NAME_SCAN_MODE, gray);
            // Line art through the depth where the device offers it; else grey, thresholded here.
            const std::vector<double> depths = d.NumberChoices(SANE_NAME_BIT_DEPTH);
            setDepth(std::find(depths.begin(), depths.end(), 1.0) != depths.end() ? 1 : 8);
        }
    } else if (format == ifGray16 || format == ifGray256) {
        if (!gray.empty()) d.SetText(SANE_NAME_SCAN_MODE, gray);
        setDepth(8);
    } else {
        // 16- and 256-colour palettes are scanned in colour at depth 8, the same as true colour.
        if (!color.empty()) d.SetText(SANE_NAME_SCAN_MODE, color);
        setDepth(8);
    }
    // Sets the combined resolution and the per-axis options when present; SetNumber moves each
    // value to the nearest allowed one.
    if (d.Has(SANE_NAME_SCAN_RESOLUTION)) d.SetNumber(SANE_NAME_SCAN_RESOLUTION, FXDpi);
    if (d.Has(SANE_NAME_SCAN_X_RESOLUTION)) d.SetNumber(SANE_NAME_SCAN_X_RESOLUTION, FXDpi);
    if (d.Has(SANE_NAME_SCAN_Y_RESOLUTION)) d.SetNumber(SANE_NAME_SCAN_Y_RESOLUTION, FYDpi);
    // Only options given as a range are set; brightness or contrast given as a word list stays
    // unchanged.
    for (const auto& [name, value] : {std::pair{SANE_NAME_BRIGHTNESS, FBrightness}, std::pair{SANE_NAME_CONTRAST, FContrast}})
        if (const auto range = d.NumberRange(name); range && d.Has(name)) d.SetNumber(name, ScaleToRange(value, *range));
    const auto read = [&d](const char* Name) {
        const auto v = d.Number(Name);
        // A missing option or a value outside 1..65535 gives 0, which means unknown.
        return v && *v >= 1 && *v <= 65535 ? uint16_t(std::lround(*v)) : uint16_t(0);
    };
    const uint16_t both = read(SANE_NAME_SCAN_RESOLUTION);
    FActualXDpi = read(SANE_NAME_SCAN_X_RESOLUTION);
    FActualYDpi = read(SANE_NAME_SCAN_Y_RESOLUTION);
    // Falls back from the per-axis option to the combined one to the requested value. For example,
    // 250 requested and moved to 300 in the combined option, with no per-axis options, gives 300
    // on both axes.
    if (!FActualXDpi) FActualXDpi = both ? both : FXDpi;
    if (!FActualYDpi) FActualYDpi = both ? both : FYDpi;
}

TSaneSource::TStartResult TSaneSource::StartPage() {
    const SANE_Status status = FDevice->Start();
    FWorker.Beat();
    // An empty feeder after at least one page ends the batch without a message. NO_DOCS on the
    // first page is a failure and shows one.
    if (status == SANE_STATUS_NO_DOCS && FTransferred > 0) {
        FDevice->Cancel();
        return TStartResult::NoDocuments;
    }
    if (status != SANE_STATUS_GOOD) {
        FError = FDescription.ProductName + ": " + SaneStatusText(status);
        FDevice->Cancel();
        return TStartResult::Failed;
    }
    if (FDevice->Parameters(FParameters) != SANE_STATUS_GOOD) {
        FError = FDescription.ProductName + ": " + SaneStatusText(SANE_STATUS_IO_ERROR);
        FDevice->Cancel();
        return TStartResult::Failed;
    }
    // Tells EndScan that the reader has not yet delivered anything since this start.
    FStartedUnread = true;
    return TStartResult::Started;
}

// Runs on the worker. The first frame was started by StartPage, and each later frame (three-pass
// devices) is started here. Data is read in 64 KiB chunks until EOF. FBytesTotal and FBytesRead
// feed the progress callback on the waiting thread. A gray or RGB frame is the whole page;
// separate red, green and blue frames are merged into interleaved RGB.
void TSaneSource::ReadPage() {
    TScannerSession& device = *FDevice;
    FPage = TScannedPage{};
    std::vector<uint8_t> planes[3];
    int32_t planeLines = 0;
    bool first = true;
    for (;;) {
        // Checked before each frame so a cancel between the passes of a three-pass scan stops the
        // read.
        if (FCancelRequested) {
            FCancelled = true;
            return;
        }
        if (!first) {
            const SANE_Status s = device.Start();
            FWorker.Beat();
            FStartedUnread = s == SANE_STATUS_GOOD;
            if (s != SANE_STATUS_GOOD || device.Parameters(FParameters) != SANE_STATUS_GOOD)
                throw EVadareduError(SaneStatusText(s == SANE_STATUS_GOOD ? SANE_STATUS_IO_ERROR : s));
        }
        first = false;
        const SANE_Parameters& p = FParameters;
        // Guards the division by bytes_per_line further down.
        if (p.bytes_per_line < 1 || p.pixels_per_line < 1) throw EVadareduError(_("Invalid scan parameters"));
        std::vector<uint8_t> data;
        // lines is -1 when the device cannot know the height in advance, so space is reserved and
        // a total set only when it is known.
        if (p.lines > 0) data.reserve(size_t(p.bytes_per_line) * size_t(p.lines));
        FBytesTotal = p.lines > 0 ? int64_t(p.bytes_per_line) * p.lines : 0;
        FBytesRead = 0;
        std::vector<uint8_t> buffer(size_t(64) * 1024);
        for (;;) {
            int length = 0;
            const SANE_Status s = device.Read(buffer.data(), int(buffer.size()), length);
            FWorker.Beat();
            FStartedUnread = false;
            // The waiting thread cancelled the device meanwhile: whatever the read says now
            // (cancelled, an end, an error) is the cancel's.
            if (FCancelRequested || s == SANE_STATUS_CANCELLED) {
                FCancelled = true;
                return;
            }
            if (s == SANE_STATUS_EOF) break;
            if (s != SANE_STATUS_GOOD) throw EVadareduError(SaneStatusText(s));
            data.insert(data.end(), buffer.begin(), buffer.begin() + length);
            FBytesRead += length;
        }
        // A trailing partial line is dropped; for example, 1050 bytes at 300 bytes per line keep 3
        // lines, which is 900 bytes.
        const int32_t lines = int32_t(data.size() / size_t(p.bytes_per_line));
        data.resize(size_t(lines) * size_t(p.bytes_per_line));
        FPage.Width = p.pixels_per_line;
        FPage.Depth = p.depth;
        if (p.format == SANE_FRAME_GRAY || p.format == SANE_FRAME_RGB) {
            FPage.Channels = p.format == SANE_FRAME_RGB ? 3 : 1;
            FPage.Height = lines;
            FPage.BytesPerLine = p.bytes_per_line;
            FPage.Data = std::move(data);
            return;
        }
        // Three-pass scanners send red, green and blue frames one after the other.
        const int plane = p.format == SANE_FRAME_RED ? 0 : p.format == SANE_FRAME_GREEN ? 1 : 2;
        if (p.depth != 8 && p.depth != 16) throw EVadareduError(_("Unsupported scan format"));
        planes[plane] = std::move(data);
        // Keeps the fewest lines of any plane so the merge never reads past the shortest one.
        planeLines = planeLines ? std::min(planeLines, lines) : lines;
        if (p.last_frame) break;
    }
    // Bytes per sample are 1 or 2. For example, width 100 at depth 16 gives BytesPerLine 600, and
    // pixel x channel c lands at offset (x * 3 + c) * 2.
    const int bytes = FParameters.depth / 8;
    FPage.Channels = 3;
    FPage.Height = planeLines;
    FPage.BytesPerLine = FPage.Width * 3 * bytes;
    FPage.Data.assign(size_t(FPage.BytesPerLine) * size_t(planeLines), 0);
    for (int c = 0; c < 3; ++c) {
        // A plane the device never sent is empty and fails this check.
        if (planes[c].size() < size_t(planeLines) * size_t(FParameters.bytes_per_line))
            throw EVadareduError(_("Incomplete scan"));
        for (int32_t y = 0; y < planeLines; ++y)
            for (int32_t x = 0; x < FPage.Width; ++x)
                std::memcpy(&FPage.Data[size_t(y) * FPage.BytesPerLine + (size_t(x) * 3 + c) * bytes],
                            &planes[c][size_t(y) * FParameters.bytes_per_line + size_t(x) * bytes], size_t(bytes));
    }
}

void TSaneSource::EndScan() {
    try {
        FWorker.Run([this] {
            // SANE's thread layer cancels a backend's reader thread asynchronously; right after
            // sane_start that thread is still setting up (allocating), and a cancel landing there
            // leaves a lock held for good: the next scan or the program's exit then hangs. Once
            // the reader delivers, it waits in a write, where a cancel is harmless.
            if (std::exchange(FStartedUnread, false)) {
                unsigned char first = 0;
                int length = 0;
                // One byte is enough for the reader to deliver; its value and the status are
                // thrown away.
                FDevice->Read(&first, 1, length);
                FWorker.Beat();
            }
            FDevice->Cancel();
        });
    } catch (const std::exception&) {
        // A device that does not answer has said so already; the source closes all the same.
    }
    // The source returns to state 5 even when the worker call threw.
    FState = 5;
}

// ---------------------------------------------------------------- transfers

TW_UINT16 TSaneSource::ImageInfo(TW_IMAGEINFO& Info) {
    // Valid only in state 6. The resolution is the one read back from the device; RGB gets 8 bits
    // in each of its three samples, and every other type puts the format's full bit count in its
    // one sample.
    if (FState != 6) return Fail(TWCC_SEQERROR);
    Info = TW_IMAGEINFO{};
    Info.XResolution = TW_FIX32{TW_INT16(FActualXDpi), 0};
    Info.YResolution = TW_FIX32{TW_INT16(FActualYDpi), 0};
    Info.ImageWidth = FParameters.pixels_per_line;
    Info.ImageLength = FParameters.lines;  // -1 when the device cannot know it in advance
    const int bits = ImageFormatBitCount(ImageFormat());
    Info.PixelType = TW_INT16(FPixelType);
    Info.SamplesPerPixel = FPixelType == TWPT_RGB ? 3 : 1;
    for (int i = 0; i < Info.SamplesPerPixel; ++i) Info.BitsPerSample[i] = TW_INT16(FPixelType == TWPT_RGB ? 8 : bits);
    Info.BitsPerPixel = TW_INT16(bits);
    Info.Planar = 0;
    Info.Compression = TWCP_NONE;
    return TWRC_SUCCESS;
}

// Valid only in state 6 and always moves to state 7. The settings are copied into locals before
// the worker runs. A false answer from ShowIndicator counts as the user cancelling.
TW_UINT16 TSaneSource::NativeTransfer(TW_HANDLE& Handle) {
    Handle = nullptr;
    if (FState != 6) return Fail(TWCC_SEQERROR);
    FCancelRequested = false;
    FCancelled = false;
    FError.clear();
    const TImageFormat format = ImageFormat();
    const uint8_t threshold = uint8_t(FThreshold);
    const bool indicate = FIndicators;
    if (indicate && !ScanPlatform().ShowIndicator(0)) {
        FCancelled = true;
    } else {
        try {
            FWorker.Run(
                [this, format, threshold] {
                    ReadPage();
                    if (!FCancelled) FDib = ScannedPageToDib(FPage, format, threshold, FActualXDpi, FActualYDpi);
                    FPage = TScannedPage{};
                },
                [&] {
                    if (!indicate || FCancelRequested) return;
                    const int64_t total = FBytesTotal, read = FBytesRead;
                    const int percent = total > 0 ? int(std::min<int64_t>(99, read * 100 / total)) : 0;
                    if (ScanPlatform().ShowIndicator(percent)) return;
                    // SANE's way to stop a read that runs: sane_cancel from another thread; the
                    // read then returns soon, or the device counts as not answering.
                    FCancelRequested = true;
                    FDevice->Cancel();
                    FWorker.LimitTo(kCancelLimit);
                });
        } catch (const std::exception& e) {
            FError = FDescription.ProductName + ": " + e.what();
            // A read that does not come back in time is cancelled; should it return late, it
            // stops there.
            if (FWorker.Lost() && !FCancelRequested.exchange(true)) FDevice->Cancel();
        }
    }
    if (indicate) ScanPlatform().HideIndicator();
    FState = 7;
    // After a time-out the late task owns the page's state; only the error counts.
    if (FError.empty() && FCancelled) return TWRC_CANCEL;
    // On an error the device is cancelled once more, unless the worker is lost. The batch is
    // marked as ended so ENDXFER starts no further page, and the state goes back to 6 so the
    // application can still end the transfer.
    if (!FError.empty()) {
        try {
            if (!FWorker.Lost()) FWorker.Run([this] { FDevice->Cancel(); }, {}, kCancelLimit);
        } catch (const std::exception&) {
        }
        FEndOfBatch = true;
        ScanPlatform().ShowMessage(FError);
        FState = 6;
        return Fail(TWCC_OPERATIONERROR);
    }
    // The DIB is moved into the native image and FDib is reset to empty.
    ++FTransferred;
    Handle = MakeNativeImage(std::move(FDib));
    FDib = TDibHandle();
    return TWRC_XFERDONE;
}

TW_UINT16 TSaneSource::PendingTransfers(TW_UINT16 Msg, TW_PENDINGXFERS& Pending) {
    Pending.Reserved = 0;
    if (Msg == MSG_GET) {
        // In states 6 and 7, 0xFFFF reports an unknown number of pages still to come.
        Pending.Count = FState >= 6 ? TW_UINT16(0xFFFF) : 0;
        return TWRC_SUCCESS;
    }
    if (Msg == MSG_RESET) {
        if (FState < 6) return Fail(TWCC_SEQERROR);
        EndScan();
        Pending.Count = 0;
        return TWRC_SUCCESS;
    }
    if (Msg != MSG_ENDXFER) return Fail(TWCC_BADPROTOCOL);
    if (FState < 6) return Fail(TWCC_SEQERROR);
    // A negative FXferCount means no limit; with FXferCount 2 and FTransferred 2 no further page
    // is started.
    bool more = !FEndOfBatch && !FCancelled && (FXferCount < 0 || FTransferred < FXferCount);
    if (more) {
        // Another page is tried only when the device's current source is a feeder.
        more = FWorker.Call([this] { return IsFeeder(FDevice->Text(SANE_NAME_SCAN_SOURCE).value_or("")); });
    }
    Pending.Count = 0;
    if (!more) {
        EndScan();
        return TWRC_SUCCESS;
    }
    // The next sheet from the feeder; an empty feeder ends the batch.
    FError.clear();
    const TStartResult started = FWorker.Call([this] { return StartPage(); });
    if (started == TStartResult::Started) {
        FState = 6;
        Pending.Count = 0xFFFF;
        return TWRC_SUCCESS;
    }
    // A failed start or an empty feeder returns to state 5 with a count of 0; StartPage has
    // already cancelled the device.
    FState = 5;
    if (started == TStartResult::Failed && !FError.empty()) ScanPlatform().ShowMessage(FError);
    return TWRC_SUCCESS;
}

// ---------------------------------------------------------------- layout

TW_UINT16 TSaneSource::ImageLayout(TW_UINT16 Msg, TW_IMAGELAYOUT& Layout) {
    // The four edges map one-to-one to the SANE top-left and bottom-right options and to the TWAIN
    // frame fields.
    const char* names[4] = {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X, SANE_NAME_SCAN_BR_Y};
    TW_FIX32* frame[4] = {&Layout.Frame.Left, &Layout.Frame.Top, &Layout.Frame.Right, &Layout.Frame.Bottom};
    using TFrame = std::array<double, 4>;
    if (Msg == MSG_GET || Msg == MSG_GETCURRENT) {
        // Every edge must be readable and in millimetres, or the whole request is reported
        // unsupported. For example, a bottom-right X of 215.9 mm becomes Right 8.5 inches.
        const std::optional<TFrame> inches = FWorker.Call([this, names]() -> std::optional<TFrame> {
            TFrame values{};
            for (int i = 0; i < 4; ++i) {
                const auto v = FDevice->Number(names[i]);
                if (!v || FDevice->Unit(names[i]) != SANE_UNIT_MM) return std::nullopt;
                values[size_t(i)] = *v / MillimetresPerInch;
            }
            return values;
        });
        if (!inches) return Fail(TWCC_CAPUNSUPPORTED);
        for (int i = 0; i < 4; ++i) *frame[i] = FloatToFix32((*inches)[size_t(i)]);
        Layout.DocumentNumber = Layout.PageNumber = Layout.FrameNumber = 1;
        return TWRC_SUCCESS;
    }
    if (Msg == MSG_SET) {
        // The frame can be set only in state 4. Each edge is converted from inches to millimetres
        // and moved to the nearest value the device allows.
        if (FState != 4) return Fail(TWCC_SEQERROR);
        TFrame millimetres{};
        for (int i = 0; i < 4; ++i) millimetres[size_t(i)] = double(Fix32ToFloat(*frame[i])) * MillimetresPerInch;
        const bool ok = FWorker.Call([this, names, millimetres] {
            // The loop carries on after a refused edge, so the edges that were accepted stay set
            // even when the reply is BADVALUE.
            bool all = true;
            for (int i = 0; i < 4; ++i)
                if (FDevice->Unit(names[i]) != SANE_UNIT_MM || !FDevice->SetNumber(names[i], millimetres[size_t(i)]))
                    all = false;
            return all;
        });
        return ok ? TWRC_SUCCESS : Fail(TWCC_BADVALUE);
    }
    return Fail(TWCC_CAPBADOPERATION);
}

}  // namespace tessarin
