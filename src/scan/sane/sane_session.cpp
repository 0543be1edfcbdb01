// libtessarin-sane.so: the device layer over SANE (scan/scanner_session.h), the one module that
// links libsane.
#include <sane/sane.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "image/module_abi.h"
#include "scan/scanner_session.h"

namespace tessarin {

namespace {

// Wraps one open SANE device handle and closes it when the session is destroyed. Options are
// addressed by name and looked up again on every call, so index changes after a reload cannot go
// stale.
class TSaneSession final : public TScannerSession {
public:
    explicit TSaneSession(SANE_Handle Handle) : FHandle(Handle) {}
    ~TSaneSession() override { ::sane_close(FHandle); }
    // Copying is deleted because two copies would both close the same handle.
    TSaneSession(const TSaneSession&) = delete;
    TSaneSession& operator=(const TSaneSession&) = delete;

    bool Has(const char* Name) const override;
    std::optional<double> Number(const char* Name) const override;
    std::optional<std::string> Text(const char* Name) const override;
    bool SetNumber(const char* Name, double Value) override;
    bool SetText(const char* Name, const std::string& Value) override;
    std::vector<double> NumberChoices(const char* Name) const override;
    std::optional<std::pair<double, double>> NumberRange(const char* Name) const override;
    std::vector<std::string> TextChoices(const char* Name) const override;
    int Unit(const char* Name) const override;

    // Start, Parameters, Read and Cancel pass straight to SANE with this session's handle and
    // return its status unchanged.
    SANE_Status Start() override { return ::sane_start(FHandle); }
    SANE_Status Parameters(SANE_Parameters& Parameters) override { return ::sane_get_parameters(FHandle, &Parameters); }
    SANE_Status Read(unsigned char* Buffer, int Size, int& Length) override {
        // sane_read writes a SANE_Int, so the length goes through a local. If SANE leaves that
        // local unset, Length comes out as 0.
        SANE_Int length = 0;
        const SANE_Status status = ::sane_read(FHandle, Buffer, SANE_Int(Size), &length);
        Length = int(length);
        return status;
    }
    void Cancel() override { ::sane_cancel(FHandle); }

private:
    int Find(const char* Name) const;
    const SANE_Option_Descriptor* Descriptor(int Index) const;

    SANE_Handle FHandle;
};

const SANE_Option_Descriptor* TSaneSession::Descriptor(int Index) const {
    // SANE's option 0 holds the option count and has no name, so any index below 1, including
    // Find's -1, gives null.
    return Index > 0 ? ::sane_get_option_descriptor(FHandle, Index) : nullptr;
}

int TSaneSession::Find(const char* Name) const {
    // Walks the descriptors from 1 until SANE returns null; the first option whose name matches
    // wins, and -1 means none matched.
    for (int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = ::sane_get_option_descriptor(FHandle, i);
        if (!d) return -1;
        if (d->name && std::strcmp(d->name, Name) == 0) return i;
    }
}

bool TSaneSession::Has(const char* Name) const {
    const SANE_Option_Descriptor* d = Descriptor(Find(Name));
    return d && SANE_OPTION_IS_ACTIVE(d->cap) && SANE_OPTION_IS_SETTABLE(d->cap);
}

int TSaneSession::Unit(const char* Name) const {
    const SANE_Option_Descriptor* d = Descriptor(Find(Name));
    // Returns -1 for an unknown option; otherwise returns SANE's unit enum as an int.
    return d ? int(d->unit) : -1;
}

std::optional<double> TSaneSession::Number(const char* Name) const {
    const int i = Find(Name);
    const SANE_Option_Descriptor* d = Descriptor(i);
    // An inactive option has no valid value, and an option smaller than one word cannot hold a
    // number.
    if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || d->size < int(sizeof(SANE_Word))) return std::nullopt;
    if (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) return std::nullopt;
    // Array options are read whole into enough words, but only the first element is returned.
    std::vector<SANE_Word> value(size_t(d->size) / sizeof(SANE_Word));
    if (::sane_control_option(FHandle, i, SANE_ACTION_GET_VALUE, value.data(), nullptr) != SANE_STATUS_GOOD)
        return std::nullopt;
    // Fixed values are decoded from SANE's 16.16 format; for example, 163840 becomes 2.5.
    return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(value[0]) : double(value[0]);
}

std::optional<std::string> TSaneSession::Text(const char* Name) const {
    const int i = Find(Name);
    const SANE_Option_Descriptor* d = Descriptor(i);
    if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || d->type != SANE_TYPE_STRING || d->size < 1) return std::nullopt;
    // The extra byte guarantees a terminating zero even when the backend fills the whole option
    // size.
    std::vector<char> value(size_t(d->size) + 1, '\0');
    if (::sane_control_option(FHandle, i, SANE_ACTION_GET_VALUE, value.data(), nullptr) != SANE_STATUS_GOOD)
        return std::nullopt;
    return std::string(value.data());
}

std::vector<double> TSaneSession::NumberChoices(const char* Name) const {
    const SANE_Option_Descriptor* d = Descriptor(Find(Name));
    std::vector<double> result;
    if (!d || d->constraint_type != SANE_CONSTRAINT_WORD_LIST) return result;
    const SANE_Word* list = d->constraint.word_list;
    // A SANE word list stores its length in element 0, so the values sit at positions 1 to
    // list[0].
    for (SANE_Word i = 1; i <= list[0]; ++i)
        result.push_back(d->type == SANE_TYPE_FIXED ? SANE_UNFIX(list[i]) : double(list[i]));
    return result;
}

std::optional<std::pair<double, double>> TSaneSession::NumberRange(const char* Name) const {
    const SANE_Option_Descriptor* d = Descriptor(Find(Name));
    if (!d || d->constraint_type != SANE_CONSTRAINT_RANGE) return std::nullopt;
    const SANE_Range* r = d->constraint.range;
    if (d->type == SANE_TYPE_FIXED) return std::make_pair(SANE_UNFIX(r->min), SANE_UNFIX(r->max));
    return std::make_pair(double(r->min), double(r->max));
}

std::vector<std::string> TSaneSession::TextChoices(const char* Name) const {
    const SANE_Option_Descriptor* d = Descriptor(Find(Name));
    std::vector<std::string> result;
    if (!d || d->constraint_type != SANE_CONSTRAINT_STRING_LIST) return result;
    // The string list ends at a null pointer.
    for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s) result.emplace_back(*s);
    return result;
}

bool TSaneSession::SetNumber(const char* Name, double Value) {
    const int i = Find(Name);
    const SANE_Option_Descriptor* d = Descriptor(i);
    if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap)) return false;
    if (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) return false;
    // The nearest value the constraint allows, so that a device never refuses for a near miss.
    if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        const std::vector<double> choices = NumberChoices(Name);
        if (choices.empty()) return false;
        // The nearest entry wins; on a tie, min_element keeps the earlier one, so 150 among 100
        // and 200 gives 100.
        Value = *std::min_element(choices.begin(), choices.end(), [Value](double a, double b) {
            return std::fabs(a - Value) < std::fabs(b - Value);
        });
    } else if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
        // This cannot be empty, because the range constraint type was just checked.
        const auto [lo, hi] = *NumberRange(Name);
        Value = std::clamp(Value, lo, hi);
        const double quant =
            d->type == SANE_TYPE_FIXED ? SANE_UNFIX(d->constraint.range->quant) : double(d->constraint.range->quant);
        // Snaps the value to the quantisation grid counted from lo, then clamps again because
        // rounding can step past hi. For example, with range 50 to 1200 and quant 100, the value
        // 1200 becomes 1250 before the clamp brings it back to 1200.
        if (quant > 0) Value = std::clamp(lo + std::round((Value - lo) / quant) * quant, lo, hi);
    }
    // Integer options get the nearest whole number; fixed options are encoded with SANE_FIX.
    const SANE_Word word = d->type == SANE_TYPE_FIXED ? SANE_FIX(Value) : SANE_Word(std::lround(Value));
    // Every element of an array option gets the same value, and at least one word is always
    // passed.
    std::vector<SANE_Word> value(std::max<size_t>(1, size_t(d->size) / sizeof(SANE_Word)), word);
    SANE_Int info = 0;
    return ::sane_control_option(FHandle, i, SANE_ACTION_SET_VALUE, value.data(), &info) == SANE_STATUS_GOOD;
}

bool TSaneSession::SetText(const char* Name, const std::string& Value) {
    const int i = Find(Name);
    const SANE_Option_Descriptor* d = Descriptor(i);
    if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap) || d->type != SANE_TYPE_STRING)
        return false;
    // The text plus its terminating zero must fit the option's size; otherwise false is returned
    // without calling SANE.
    if (Value.size() + 1 > size_t(d->size)) return false;
    // The buffer is the option's full size, with zeros filling the rest after the text.
    std::vector<char> value(size_t(d->size), '\0');
    std::memcpy(value.data(), Value.data(), Value.size());
    SANE_Int info = 0;
    return ::sane_control_option(FHandle, i, SANE_ACTION_SET_VALUE, value.data(), &info) == SANE_STATUS_GOOD;
}

class TSaneSystem final : public TScannerSystem {
public:
    SANE_Status Init() override {
        // Once per process, and never sane_exit: it unloads the backends, whose threads (a reader
        // ending after a cancel) may still run.
        std::call_once(FInitialised, [this] {
            SANE_Int version = 0;
            FInitStatus = ::sane_init(&version, nullptr);
        });
        return FInitStatus;
    }
    SANE_Status Devices(std::vector<TScannerDevice>& Devices) override {
        // The list is cleared first, so any failure leaves it empty.
        Devices.clear();
        const SANE_Device** list = nullptr;
        // SANE_FALSE asks for network devices as well as local ones.
        const SANE_Status status = ::sane_get_devices(&list, SANE_FALSE);
        if (status != SANE_STATUS_GOOD || !list) return status;
        // A backend's null strings become empty strings.
        const auto text = [](const char* Text) { return std::string(Text ? Text : ""); };
        for (const SANE_Device** d = list; *d; ++d)
            Devices.push_back(TScannerDevice{text((*d)->name), text((*d)->vendor), text((*d)->model), text((*d)->type)});
        return status;
    }
    SANE_Status Open(const std::string& DeviceName, std::unique_ptr<TScannerSession>& Session) override {
        // Session is emptied first, so a failed open leaves it null.
        Session.reset();
        SANE_Handle handle = nullptr;
        const SANE_Status status = ::sane_open(DeviceName.c_str(), &handle);
        if (status == SANE_STATUS_GOOD) Session = std::make_unique<TSaneSession>(handle);
        return status;
    }

private:
    std::once_flag FInitialised;
    // Holds the status of the single sane_init call. Every later Init returns this status, so a
    // failed initialisation is never retried.
    SANE_Status FInitStatus = SANE_STATUS_INVAL;
};

}  // namespace

}  // namespace tessarin

void* TessarinModule(int ProgramAbi, int* ModuleAbi) {
    // Created on the first call and never deleted, so the system object is not destroyed during
    // static destruction at process exit.
    static tessarin::TSaneSystem* const system = new tessarin::TSaneSystem();
    return tessarin::ModuleInterface<tessarin::TScannerSystem>(ProgramAbi, ModuleAbi, *system);
}
