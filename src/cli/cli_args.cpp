/*
 * Splits a command line into positional arguments and option values, and reads option values as
 * numbers within a range. The constructor makes one pass over the arguments, matching each option
 * against the specs and storing its value under the option's first name, so that aliases share one
 * entry. Integer and Real both go through Number. Number parses through ReadNumber, and on any
 * failure it builds one usage message naming the option, the range and the text given.
 */
#include "cli/cli_args.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace tessarin::cli {

TParsedArgs::TParsedArgs(const std::vector<std::string>& Args, const std::vector<TOptionSpec>& Specs) {
    bool onlyPositional = false;
    for (size_t i = 0; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        // A lone "-" is shorter than two characters, so it stays positional.
        if (onlyPositional || arg.size() < 2 || arg[0] != '-') {
            FPositional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyPositional = true;
            continue;
        }
        std::string name = arg, value;
        bool inlineValue = false;
        // Only "--" options are split at '='. "-o=x" is looked up whole and raises "unknown
        // option".
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        const TOptionSpec* spec = nullptr;
        // If two specs share a name, the last one wins.
        for (const TOptionSpec& s : Specs)
            for (const std::string& n : s.Names)
                if (n == name) spec = &s;
        if (!spec) throw EUsageError("unknown option '" + name + "'");
        const std::string& key = spec->Names.front();
        // Repeats are caught through the key, so "-o a --out b" is rejected when both names belong
        // to one spec.
        if (FValues.count(key)) throw EUsageError("option '" + key + "' given more than once");
        if (spec->TakesValue) {
            if (!inlineValue) {
                if (i + 1 >= Args.size()) throw EUsageError("option '" + name + "' needs a value");
                // The next argument is taken even if it starts with '-', so "--angle -3" works.
                value = Args[++i];
            }
        } else if (inlineValue) {
            throw EUsageError("option '" + name + "' takes no value");
        }
        // Options without a value store an empty string; Has only tests whether the key is
        // present.
        FValues[key] = value;
    }
}

std::optional<std::string> TParsedArgs::Value(const std::string& Name) const {
    auto it = FValues.find(Name);
    if (it == FValues.end()) return std::nullopt;
    return it->second;
}

std::optional<int64_t> TParsedArgs::Integer(const std::string& Name, int64_t Min, int64_t Max) const {
    std::optional<std::string> text = Value(Name);
    if (!text) return std::nullopt;
    // With Decimals 0 and Whole set, the range in messages prints as "from 1 to 64", and
    // ReadNumber accepts integer text only.
    return int64_t(Number(Name, *text, {double(Min), double(Max), true, {}, 0}));
}

std::optional<double> TParsedArgs::Real(const std::string& Name, double Min, double Max) const {
    std::optional<std::string> text = Value(Name);
    if (!text) return std::nullopt;
    // Decimals -1 lets RangeNumber print the bounds with %g, so 0.5 prints as "0.5" and 1000000 as
    // "1e+06".
    return Number(Name, *text, {Min, Max, false, {}, -1});
}

namespace {

// The number Text holds, whole or not; nothing when it holds anything else.
std::optional<double> ReadNumber(const std::string& Text, bool Whole) {
    const char* begin = Text.data();
    const char* last = Text.data() + Text.size();
    // One sign: "+2" is 2, "+-2" is no number.
    if (begin != last && *begin == '+' && begin + 1 != last && begin[1] != '-') ++begin;
    if (Whole) {
        int64_t v = 0;
        auto [end, ec] = std::from_chars(begin, last, v);
        // end != last rejects trailing text such as "2.5" or "1e3" for whole numbers, and "+"
        // alone fails here because no digit follows it.
        if (begin == last || ec != std::errc() || end != last) return std::nullopt;
        return double(v);
    }
    double v = 0;
    auto [end, ec] = std::from_chars(begin, last, v, std::chars_format::general);
    // from_chars reports overflow through ec. isfinite rejects "inf" and "nan", which the general
    // format parses.
    if (begin == last || ec != std::errc() || end != last || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string RangeNumber(double Value, int Decimals) {
    char text[64];
    if (Decimals < 0) std::snprintf(text, sizeof text, "%g", Value);
    else std::snprintf(text, sizeof text, "%.*f", Decimals, Value);
    return text;
}

}  // namespace

double TParsedArgs::Number(const std::string& Option, const std::string& Text, const TNumberRule& Rule) {
    std::optional<double> v = ReadNumber(Text, Rule.Whole);
    if (v && *v >= Rule.Min && *v <= Rule.Max) return *v;
    // An example message is "option '--cell' needs a whole number from 1 to 64, not 'x'".
    const std::string wanted = !Rule.Wanted.empty() ? Rule.Wanted : Rule.Whole ? "a whole number" : "a number";
    const int decimals = Rule.Whole ? 0 : Rule.Decimals;
    std::string message = "option '" + Option + "' needs " + wanted + " from " + RangeNumber(Rule.Min, decimals) +
                          " to " + RangeNumber(Rule.Max, decimals) + ", not '" + Text + "'";
    // A comma in a non-whole value, such as "2,5", most likely means a decimal comma, so the
    // message adds this hint.
    if (!Rule.Whole && Text.find(',') != std::string::npos) message += " (write '.' as the decimal point)";
    throw EUsageError(message);
}

bool TParsedArgs::IsNumber(const std::string& Text) { return ReadNumber(Text, false).has_value(); }

std::vector<std::string> Split(const std::string& Text, char Separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = Text.find(Separator, start);
        // "a," gives "a" and "", and an empty Text gives one empty part, never an empty vector.
        parts.push_back(Text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

}  // namespace tessarin::cli
