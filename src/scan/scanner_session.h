// The device layer over SANE, as our module libtessarin-sane.so hands it out: SANE itself (started
// once per process, never stopped: a backend's threads may outlive any call of ours) and an open
// device with its options by their well-known names. libsane and what it loads in turn (libusb,
// libxml2, ICU) come with the first scan, so that no program start pays for them. Nothing here
// raises: results are SANE's status codes, which the caller turns into its errors. Every call
// belongs on the scanning worker thread, except TScannerSession::Cancel, which SANE allows from
// any thread while a call runs.
#pragma once

#include <sane/sane.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessarin {

// A device as SANE lists it.
struct TScannerDevice {
    std::string Name;  // SANE's device name
    std::string Vendor;
    std::string Model;
    std::string Type;
};

class TScannerSession {
public:
    virtual ~TScannerSession() = default;  // closes the device

    virtual bool Has(const char* Name) const = 0;  // present, active and settable
    virtual std::optional<double> Number(const char* Name) const = 0;  // int or fixed value
    virtual std::optional<std::string> Text(const char* Name) const = 0;
    // Sets the option (an int/fixed option takes the nearest allowed value); false when the device
    // refused or lacks it.
    virtual bool SetNumber(const char* Name, double Value) = 0;
    virtual bool SetText(const char* Name, const std::string& Value) = 0;
    // The allowed values of a number option: the word list, or for a range its bounds (Min, Max).
    virtual std::vector<double> NumberChoices(const char* Name) const = 0;
    virtual std::optional<std::pair<double, double>> NumberRange(const char* Name) const = 0;
    virtual std::vector<std::string> TextChoices(const char* Name) const = 0;
    // The option's unit (SANE_UNIT_*), or -1 when missing.
    virtual int Unit(const char* Name) const = 0;

    // A frame: start it, ask its parameters, read it in parts until SANE_STATUS_EOF.
    virtual SANE_Status Start() = 0;
    virtual SANE_Status Parameters(SANE_Parameters& Parameters) = 0;
    virtual SANE_Status Read(unsigned char* Buffer, int Size, int& Length) = 0;
    // Ends the scan; from another thread it makes a running Read return.
    virtual void Cancel() = 0;
};

class TScannerSystem {
public:
    // SANE started (the first call starts it; SANE_STATUS_GOOD when it runs).
    virtual SANE_Status Init() = 0;
    virtual SANE_Status Devices(std::vector<TScannerDevice>& Devices) = 0;
    virtual SANE_Status Open(const std::string& DeviceName, std::unique_ptr<TScannerSession>& Session) = 0;

protected:
    ~TScannerSystem() = default;  // lives as long as the process
};

inline constexpr const char* kSaneModuleName = "libtessarin-sane.so";

// The module's object, opening the module on the first call; raises EVadareduError naming the
// module and the package when it cannot be loaded or does not fit this program.
TScannerSystem& ScannerSystem();

}  // namespace tessarin
