// An open SANE device and its options by their well-known names. Every call must run on the
// SANE worker thread.
#pragma once

#include <sane/sane.h>

#include <optional>
#include <string>
#include <vector>

namespace tessarin {

class TSaneDevice {
public:
    // Opens the device; raises EVadareduError with SANE's words when it cannot.
    explicit TSaneDevice(const std::string& DeviceName);
    ~TSaneDevice();
    TSaneDevice(const TSaneDevice&) = delete;
    TSaneDevice& operator=(const TSaneDevice&) = delete;

    SANE_Handle Handle() const { return FHandle; }

    bool Has(const char* Name) const;                  // present, active and settable
    std::optional<double> Number(const char* Name) const;  // int or fixed value
    std::optional<std::string> Text(const char* Name) const;
    // Sets the option (an int/fixed option takes the nearest allowed value); false when the device
    // refused or lacks it.
    bool SetNumber(const char* Name, double Value);
    bool SetText(const char* Name, const std::string& Value);
    // The allowed values of a number option: the word list, or for a range its bounds (Min, Max).
    std::vector<double> NumberChoices(const char* Name) const;
    std::optional<std::pair<double, double>> NumberRange(const char* Name) const;
    std::vector<std::string> TextChoices(const char* Name) const;
    // The option's unit (SANE_UNIT_*), or -1 when missing.
    int Unit(const char* Name) const;

private:
    int Find(const char* Name) const;
    const SANE_Option_Descriptor* Descriptor(int Index) const;

    SANE_Handle FHandle = nullptr;
};

// SANE's words for a status.
std::string SaneStatusText(SANE_Status Status);

}  // namespace tessarin
