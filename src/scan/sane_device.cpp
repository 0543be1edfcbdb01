/*
 * Wraps one open SANE handle and reaches the device's options by name. Each lookup walks the
 * option descriptors from index 1 until the backend returns none, so every call searches again and
 * sees options the device has just turned on or hidden. Index -1 stands for a missing option, and
 * Descriptor turns it into null. The readers convert INT and FIXED words to double, and the
 * setters convert back, first moving a number to the nearest value that the option's word list or
 * range allows. Every library call goes through the SaneLibrary table.
 */
#include "scan/sane_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/errors.h"
#include "scan/sane_library.h"

namespace tessarin {

std::string SaneStatusText(SANE_Status Status) {
    // StrStatus may return null, and the fallback still gives a usable string.
    const char* text = SaneLibrary().StrStatus(Status);
    return text ? text : "Unknown SANE status";
}

TSaneDevice::TSaneDevice(const std::string& DeviceName) {
    // A constructor that throws never reaches the destructor, so nothing closes the handle after a
    // failed open; the reset only leaves the member null.
    const SANE_Status status = SaneLibrary().Open(DeviceName.c_str(), &FHandle);
    if (status != SANE_STATUS_GOOD) {
        FHandle = nullptr;
        throw EVadareduError(SaneStatusText(status));
    }
}

TSaneDevice::~TSaneDevice() {
    if (FHandle) SaneLibrary().Close(FHandle);
}

// Find starts at 1 and reports a missing option as -1, so any index below 1 gives null instead of
// reaching the backend.
const SANE_Option_Descriptor* TSaneDevice::Descriptor(int Index) const {
    return Index > 0 ? SaneLibrary().GetOptionDescriptor(FHandle, Index) : nullptr;
}

int TSaneDevice::Find(const char* Name) const {
    // The loop ends only when the backend has no descriptor at the index. The first option with a
    // matching name wins, and descriptors without a name are skipped.
    for (int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = SaneLibrary().GetOptionDescriptor(FHandle, i);
        if (!d) return -1;
        if (d->name && std::strcmp(d->name, Name) == 0) return i;
    }
}

bool TSaneDevice::Has(const char* Name) const {
    // An unknown name gives -1, then a null descriptor, then false.
    const SANE_Option_Descriptor* d = Descriptor(Find(Name));
    return d && SANE_OPTION_IS_ACTIVE(d->cap) && SANE_OPTION_IS_SETTABLE(d->cap);
}

int TSaneDevice::Unit(const char* Name) const {
    const SANE_Option_Descriptor* d = Descriptor(Find(Name));
    return d ? int(d->unit) : -1;
}

std::optional<double> TSaneDevice::Number(const char* Name) const {
    const int i = Find(Name);
    const SANE_Option_Descriptor* d = Descriptor(i);
    // An array option is read whole into a buffer of d->size bytes, but only its first word is
    // returned; for example, size 12 reads three words and returns word 0.
    if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || d->size < int(sizeof(SANE_Word))) return std::nullopt;
    if (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) return std::nullopt;
    std::vector<SANE_Word> value(size_t(d->size) / sizeof(SANE_Word));
    if (SaneLibrary().ControlOption(FHandle, i, SANE_ACTION_GET_VALUE, value.data(), nullptr) != SANE_STATUS_GOOD)
        return std::nullopt;
    return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(value[0]) : double(value[0]);
}

std::optional<std::string> TSaneDevice::Text(const char* Name) const {
    const int i = Find(Name);
    const SANE_Option_Descriptor* d = Descriptor(i);
    if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || d->type != SANE_TYPE_STRING || d->size < 1) return std::nullopt;
    // The extra zero byte keeps the string terminated even when the backend fills all d->size
    // bytes.
    std::vector<char> value(size_t(d->size) + 1, '\0');
    if (SaneLibrary().ControlOption(FHandle, i, SANE_ACTION_GET_VALUE, value.data(), nullptr) != SANE_STATUS_GOOD)
        return std::nullopt;
    return std::string(value.data());
}

std::vector<double> TSaneDevice::NumberChoices(const char* Name) const {
    const SANE_Option_Descriptor* d = Descriptor(Find(Name));
    std::vector<double> result;
    if (!d || d->constraint_type != SANE_CONSTRAINT_WORD_LIST) return result;
    const SANE_Word* list = d->constraint.word_list;
    // Element 0 of a SANE word list holds the count; for example, {3, 75, 150, 300} yields 75, 150
    // and 300.
    for (SANE_Word i = 1; i <= list[0]; ++i)
        result.push_back(d->type == SANE_TYPE_FIXED ? SANE_UNFIX(list[i]) : double(list[i]));
    return result;
}

std::optional<std::pair<double, double>> TSaneDevice::NumberRange(const char* Name) const {
    const SANE_Option_Descriptor* d = Descriptor(Find(Name));
    if (!d || d->constraint_type != SANE_CONSTRAINT_RANGE) return std::nullopt;
    const SANE_Range* r = d->constraint.range;
    if (d->type == SANE_TYPE_FIXED) return std::make_pair(SANE_UNFIX(r->min), SANE_UNFIX(r->max));
    return std::make_pair(double(r->min), double(r->max));
}

std::vector<std::string> TSaneDevice::TextChoices(const char* Name) const {
    const SANE_Option_Descriptor* d = Descriptor(Find(Name));
    std::vector<std::string> result;
    if (!d || d->constraint_type != SANE_CONSTRAINT_STRING_LIST) return result;
    // The SANE string list ends with a null pointer.
    for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s) result.emplace_back(*s);
    return result;
}

bool TSaneDevice::SetNumber(const char* Name, double Value) {
    const int i = Find(Name);
    const SANE_Option_Descriptor* d = Descriptor(i);
    if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap)) return false;
    if (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) return false;
    // The nearest value the constraint allows, so that a device never refuses for a near miss.
    if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        const std::vector<double> choices = NumberChoices(Name);
        if (choices.empty()) return false;
        // Picks the choice at the smallest absolute distance. On a tie the earlier entry wins, so
        // choices {100, 200} with 150 give 100.
        Value = *std::min_element(choices.begin(), choices.end(), [Value](double a, double b) {
            return std::fabs(a - Value) < std::fabs(b - Value);
        });
    } else if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
        // NumberRange has a value here because the constraint type is RANGE. Example: range
        // 50..1200 with quant 25 and Value 310 stays 310 after the clamp; (310-50)/25 = 10.4
        // rounds to 10, giving 300.
        const auto [lo, hi] = *NumberRange(Name);
        Value = std::clamp(Value, lo, hi);
        const double quant =
            d->type == SANE_TYPE_FIXED ? SANE_UNFIX(d->constraint.range->quant) : double(d->constraint.range->quant);
        // A quant of 0 allows any value in the range, so only the clamp applies.
        if (quant > 0) Value = std::clamp(lo + std::round((Value - lo) / quant) * quant, lo, hi);
    }
    // An INT option is rounded to the nearest whole number, so 299.6 is sent as 300.
    const SANE_Word word = d->type == SANE_TYPE_FIXED ? SANE_FIX(Value) : SANE_Word(std::lround(Value));
    // Every element of an array option gets the same word, and at least one word is sent even when
    // d->size is smaller than a word.
    std::vector<SANE_Word> value(std::max<size_t>(1, size_t(d->size) / sizeof(SANE_Word)), word);
    SANE_Int info = 0;
    return SaneLibrary().ControlOption(FHandle, i, SANE_ACTION_SET_VALUE, value.data(), &info) == SANE_STATUS_GOOD;
}

bool TSaneDevice::SetText(const char* Name, const std::string& Value) {
    const int i = Find(Name);
    const SANE_Option_Descriptor* d = Descriptor(i);
    if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap) || d->type != SANE_TYPE_STRING)
        return false;
    // The text plus its terminator must fit in the option; a size of 32 allows at most 31
    // characters.
    if (Value.size() + 1 > size_t(d->size)) return false;
    std::vector<char> value(size_t(d->size), '\0');
    std::memcpy(value.data(), Value.data(), Value.size());
    SANE_Int info = 0;
    return SaneLibrary().ControlOption(FHandle, i, SANE_ACTION_SET_VALUE, value.data(), &info) == SANE_STATUS_GOOD;
}

}  // namespace tessarin
