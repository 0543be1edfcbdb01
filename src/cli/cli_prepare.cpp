/*
 * Turns the picture options on the command line into an ordered list of steps and later runs them
 * on a picture. Take reads the arguments once and looks each option up in the table of picture
 * operations. It parses the option's values into a value array kept for each step, and a modifier
 * option writes into the array of the latest step of its own operation. Every argument it does not
 * know, and everything from "--" on, stays in Args for the command's own parser. Apply runs the
 * steps in the order given, and PrepareUsage builds the help from the same table.
 */
#include "cli/cli_prepare.h"

#include <cmath>
#include <filesystem>
#include <optional>

#include "cli/cli_args.h"
#include "image/errors.h"

namespace tessarin::cli {

std::string PrepareUsage() {
    std::string text = "Picture commands (convert and generate), applied in the order given:\n";
    for (const TOperation& op : PictureOperations()) {
        std::string left = "  " + op.Options.front() + (op.ValueHelp.empty() ? "" : " " + op.ValueHelp);
        // The left column is padded to 26 characters: "  --resize WxH" has 14, so 12 spaces follow
        // it. A longer left part puts the help on the next line, indented by 26.
        left += left.size() < 26 ? std::string(26 - left.size(), ' ') : "\n" + std::string(26, ' ');
        text += left + op.Help + "\n";
    }
    return text;
}

namespace {

// Every usage error about a value goes through here, so each message names the option, the text
// given and what would have been accepted.
[[noreturn]] void Bad(const std::string& Option, const std::string& Value, const std::string& Wanted) {
    throw EUsageError("option '" + Option + "' needs " + Wanted + ", not '" + Value + "'");
}

// One parameter's value as the command line writes it.
double ParamValue(const std::string& Option, const std::string& Text, const TOperationParam& Param) {
    // A choice is stored as its index in Choices, so the second choice gives 1.0. The error lists
    // the choices, joined by " or " when there are two, and by commas after "one of" when there
    // are more.
    if (Param.Kind == TParamKind::Choice) {
        for (size_t i = 0; i < Param.Choices.size(); ++i)
            if (Text == Param.Choices[i]) return double(i);
        std::string words;
        for (size_t i = 0; i < Param.Choices.size(); ++i)
            words += (i == 0 ? "" : Param.Choices.size() == 2 ? " or " : ", ") + Param.Choices[i];
        Bad(Option, Text, Param.Choices.size() == 2 ? words : "one of " + words);
    }
    // Numbers and integers are checked against the parameter's Min and Max, and the parameter's
    // Wanted and Decimals are passed on for the error text.
    return TParsedArgs::Number(Option, Text,
                               {Param.Min, Param.Max, Param.Kind == TParamKind::Integer, Param.Wanted, Param.Decimals});
}

// --resize WxH, W, xH or P%: width, height and percent; a side not given follows the other.
void ReadSize(const std::string& Option, const std::string& Value, const TOperation& Op, TOperationValues& Values) {
    // The percent form fills only Values[2], so width and height keep the defaults that
    // CompleteValues gave them.
    if (!Value.empty() && Value.back() == '%') {
        const std::string number = Value.substr(0, Value.size() - 1);
        if (!TParsedArgs::IsNumber(number)) Bad(Option, Value, "a percentage above 0 and up to 10000%");
        // The lower bound passed here is 0, so zero passes this call and is rejected by the check
        // that follows.
        const double p = TParsedArgs::Number(Option, number, {0, Op.Params[2].Max, false, "a percentage", 0});
        if (p <= 0) Bad(Option, Value, "a percentage above 0 and up to 10000%");
        Values[2] = p;
        return;
    }
    std::vector<std::string> sides = Split(Value, 'x');
    const std::string wanted = Op.ValueWanted + ", each side 1 to 1000000";
    // More than one 'x' is rejected, and so is a bare "x" with neither side. An empty side, as in
    // "xH", is skipped and keeps its default.
    if (sides.size() > 2 || (sides.size() == 2 && sides[0].empty() && sides[1].empty())) Bad(Option, Value, wanted);
    for (size_t i = 0; i < sides.size(); ++i) {
        if (sides[i].empty()) continue;
        const TOperationParam& side = Op.Params[i];
        try {
            Values[i] = ParamValue(Option, sides[i], side);
        } catch (const EUsageError&) {
            Bad(Option, Value, wanted);
        }
    }
}

}  // namespace

TPreparation TPreparation::Take(std::vector<std::string>& Args, bool NegativeIsStep) {
    TPreparation prep;
    std::vector<std::string> rest;
    for (size_t i = 0; i < Args.size(); ++i) {
        std::string arg = Args[i];
        // "--" and everything after it go to rest unread, so the command's parser still sees the
        // separator.
        if (arg == "--") {
            rest.insert(rest.end(), Args.begin() + ptrdiff_t(i), Args.end());
            break;
        }
        std::string value;
        bool inlineValue = false;
        // Only a long option "--name=value" is split, at its first '='. Other arguments that
        // contain '=' stay whole.
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        // needValue advances i past the value it takes, so that value is never read again as an
        // option.
        auto needValue = [&]() -> std::string {
            if (inlineValue) return value;
            if (i + 1 >= Args.size()) throw EUsageError("option '" + arg + "' needs a value");
            return Args[++i];
        };
        auto noValue = [&] {
            if (inlineValue) throw EUsageError("option '" + arg + "' takes no value");
        };
        // An optional value: the next argument when it is a number. A word that names no file and
        // has no extension is a mistyped value, not a file name (taken as an output folder, it
        // would be created).
        auto optionalValue = [&](const TOperationParam& Param) -> std::optional<std::string> {
            if (inlineValue) return value;
            if (i + 1 >= Args.size()) return std::nullopt;
            const std::string& next = Args[i + 1];
            if (TParsedArgs::IsNumber(next)) return Args[++i];
            std::error_code ec;
            if (!next.empty() && next[0] != '-' && next.find('/') == std::string::npos &&
                next.find('.') == std::string::npos && !std::filesystem::exists(next, ec))
                Bad(arg, next,
                    "a " + Param.Name + " from " + RangeText(Param, " to ", '.') +
                        " (an output folder goes before the option, or write " + arg + "=F)");
            return std::nullopt;
        };

        const TOperation* op = FindOperationByOption(arg);
        // An operation marked ConvertOnly becomes a step only for convert. For generate,
        // "--negative" falls through, matches no modifier and stays in Args for generate's own
        // options.
        if (op && (!op->ConvertOnly || NegativeIsStep)) {
            // Each step starts from the table's defaults, so an optional value or list entry that
            // is not given keeps its default. The pointer is shared so that a later modifier can
            // still change this step.
            auto values = std::make_shared<TOperationValues>(CompleteValues(*op, {}));
            switch (op->Syntax) {
                case TValueSyntax::None: noValue(); break;
                case TValueSyntax::Single: (*values)[0] = ParamValue(arg, needValue(), op->Params[0]); break;
                case TValueSyntax::OptionalSingle:
                    if (std::optional<std::string> v = optionalValue(op->Params[0]))
                        (*values)[0] = ParamValue(arg, *v, op->Params[0]);
                    break;
                // The comma-separated parts fill, in order, only the parameters that have no
                // Modifier. Having fewer parts or more parts than those parameters is an error.
                case TValueSyntax::List: {
                    const std::string v = needValue();
                    std::vector<std::string> parts = Split(v, ',');
                    size_t k = 0;
                    for (size_t p = 0; p < op->Params.size(); ++p) {
                        if (!op->Params[p].Modifier.empty()) continue;
                        if (k >= parts.size()) Bad(arg, v, op->ValueWanted);
                        (*values)[p] = ParamValue(arg, parts[k++], op->Params[p]);
                    }
                    if (k != parts.size()) Bad(arg, v, op->ValueWanted);
                    break;
                }
                case TValueSyntax::Size: ReadSize(arg, needValue(), *op, *values); break;
            }
            prep.FSteps.push_back({arg, op, values});
            continue;
        }

        // A modifier belongs to the last step of its operation.
        bool modifier = false;
        for (const TOperation& owner : PictureOperations()) {
            for (size_t p = 0; p < owner.Params.size() && !modifier; ++p) {
                const TOperationParam& param = owner.Params[p];
                if (param.Modifier != arg) continue;
                modifier = true;
                TStep* step = nullptr;
                // The loop keeps overwriting step, so a modifier applies to the last earlier step
                // of its operation.
                for (TStep& s : prep.FSteps)
                    if (s.Operation == &owner) step = &s;
                if (param.Kind == TParamKind::Flag) {
                    noValue();
                    // A modifier given before any step of its operation is an error instead of
                    // being passed on.
                    if (!step) throw EUsageError("option '" + arg + "' belongs to a " + owner.Options.front() + " before it");
                    (*step->Values)[p] = 1;
                } else {
                    const std::string v = needValue();
                    if (!step) throw EUsageError("option '" + arg + "' belongs to a " + owner.Options.front() + " before it");
                    (*step->Values)[p] = ParamValue(arg, v, param);
                }
            }
            if (modifier) break;
        }
        // The argument is kept as it was typed, with any "=value", for the command's own parser.
        if (!modifier) rest.push_back(Args[i]);
    }
    Args = std::move(rest);
    return prep;
}

void TPreparation::Apply(TDibGraphic& Picture, const TVadareduProgressEvent& Progress) const {
    for (const TStep& step : FSteps) {
        // The size is read before the operation changes the picture in place, so messages report
        // the size the step started from.
        const int32_t width = Picture.Width(), height = Picture.Height();
        try {
            ApplyOperationInPlace(*step.Operation, *step.Values, Picture, Progress);
        } catch (const EAbort&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw EVadareduError(step.Option + " on a picture of " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels: not enough memory");
        } catch (const std::exception& e) {
            throw EVadareduError(step.Option + " on a picture of " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels: " + e.what());
        }
    }
}

}  // namespace tessarin::cli
