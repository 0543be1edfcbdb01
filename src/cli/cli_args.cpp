#include "cli/cli_args.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tessarin::cli {

TParsedArgs::TParsedArgs(const std::vector<std::string>& Args, const std::vector<TOptionSpec>& Specs) {
    bool onlyPositional = false;
    for (size_t i = 0; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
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
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        const TOptionSpec* spec = nullptr;
        for (const TOptionSpec& s : Specs)
            for (const std::string& n : s.Names)
                if (n == name) spec = &s;
        if (!spec) throw EUsageError("unknown option '" + name + "'");
        const std::string& key = spec->Names.front();
        if (FValues.count(key)) throw EUsageError("option '" + key + "' given more than once");
        if (spec->TakesValue) {
            if (!inlineValue) {
                if (i + 1 >= Args.size()) throw EUsageError("option '" + name + "' needs a value");
                value = Args[++i];
            }
        } else if (inlineValue) {
            throw EUsageError("option '" + name + "' takes no value");
        }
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
    int64_t v = 0;
    const char* begin = text->data();
    if (!text->empty() && *begin == '+') ++begin;
    auto [end, ec] = std::from_chars(begin, text->data() + text->size(), v);
    if (text->empty() || ec != std::errc() || end != text->data() + text->size() || v < Min || v > Max)
        throw EUsageError("option '" + Name + "' needs a whole number from " + std::to_string(Min) + " to " +
                          std::to_string(Max) + ", not '" + *text + "'");
    return v;
}

std::optional<double> TParsedArgs::Real(const std::string& Name, double Min, double Max) const {
    std::optional<std::string> text = Value(Name);
    if (!text) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v, std::chars_format::general);
    if (text->empty() || ec != std::errc() || end != text->data() + text->size() || !std::isfinite(v) || v < Min ||
        v > Max) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", Min, Max);
        throw EUsageError("option '" + Name + "' needs a number from " + range + " (with '.' as decimal point), not '" +
                          *text + "'");
    }
    return v;
}

}  // namespace tessarin::cli
