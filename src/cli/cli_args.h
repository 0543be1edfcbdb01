// Command line parsing of tessarin-cli: options with values as "--name VALUE" or "--name=VALUE".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessarin::cli {

// A usage error: exit status 2.
class EUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a number option takes; Wanted describes it in messages ("an angle in degrees"), empty:
// "a whole number" or "a number". Decimals: digits of the range in messages (-1: as short as can be).
struct TNumberRule {
    double Min = 0, Max = 0;
    bool Whole = false;
    std::string Wanted;
    int Decimals = -1;
};

struct TOptionSpec {
    std::vector<std::string> Names;  // "--cell", "-o"
    bool TakesValue = false;
};

class TParsedArgs {
public:
    // Splits Args (without the command) by Specs; raises EUsageError for unknown options,
    // missing values and repeated options.
    TParsedArgs(const std::vector<std::string>& Args, const std::vector<TOptionSpec>& Specs);

    const std::vector<std::string>& Positional() const { return FPositional; }
    bool Has(const std::string& Name) const { return FValues.count(Name) != 0; }
    std::optional<std::string> Value(const std::string& Name) const;
    // Whole numbers and numbers in Min..Max; raise EUsageError naming the option.
    std::optional<int64_t> Integer(const std::string& Name, int64_t Min, int64_t Max) const;
    std::optional<double> Real(const std::string& Name, double Min, double Max) const;

    // The one reading of a number on the command line: an optional sign ("+2" as "2"), '.' as
    // the decimal point, nothing else around it, within the rule's range. Raises EUsageError
    // naming the option, the value and the range.
    static double Number(const std::string& Option, const std::string& Text, const TNumberRule& Rule);
    // Text reads as a number at all (whatever its range).
    static bool IsNumber(const std::string& Text);

private:
    std::vector<std::string> FPositional;
    std::map<std::string, std::string> FValues;  // by the option's first name
};

// "1,2,,4" -> "1", "2", "", "4": the parts of an option's value between Separators.
std::vector<std::string> Split(const std::string& Text, char Separator);

}  // namespace tessarin::cli
