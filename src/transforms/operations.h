// The picture operations of both programs, kept as data. The window builds its "Bil&d" menu,
// tool bar buttons, prompts, dialogs' results and undo steps from these tables, tessarin-cli its
// picture options and their help. A new picture command is one entry here and its transform.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/progress.h"
#include "transforms/image_transform.h"

namespace tessarin {

class TDibGraphic;

// The values of an operation's parameters, in the order of its parameter list.
using TOperationValues = std::vector<double>;

enum class TParamKind : uint8_t { Integer, Real, Choice, Flag };

struct TOperationParam {
    std::string Name;  // as the help names it: "factor"
    TParamKind Kind = TParamKind::Integer;
    double Min = 0, Max = 0, Default = 0;
    // Choice: the command line's words; the value is the word's index (-1: none chosen).
    std::vector<std::string> Choices;
    // What a message asks for ("an angle in degrees"); empty: a whole number or a number.
    std::string Wanted;
    // Digits after the decimal point when the range is written out.
    int Decimals = 0;
    // Given by an option of its own after the operation's ("--filter", "--dither"); empty: part
    // of the operation's value.
    std::string Modifier;
};

// How the command line writes an operation's value.
enum class TValueSyntax : uint8_t {
    None,            // --edges
    Single,          // --gamma G
    OptionalSingle,  // --sharpen [F]
    List,            // --crop L,T,R,B: every parameter without a modifier, comma-separated
    Size,            // --resize WxH|W|xH|P%
};

struct TOperation {
    std::string Id;
    std::vector<std::string> Options;  // the first is the one the help shows
    std::string ValueHelp;             // "DEG", "[F]"
    std::string Help;                  // what it does, for --help and the man page
    std::string ValueWanted;           // List and Size: what a message asks for
    TValueSyntax Syntax = TValueSyntax::None;
    std::vector<TOperationParam> Params;
    // Only for convert: generate's option of this name belongs to the punch settings.
    bool ConvertOnly = false;
    // The transform for these values and a picture of this size and format.
    std::function<std::unique_ptr<TImageTransform>(const TOperationValues& Values, const TDibGraphic& Picture)> Make;
    // Runs the operation itself where a faster road gives the same pixels; false: use Make.
    std::function<bool(const TOperationValues& Values, const TDibGraphic& Source, TDibGraphic& Dest)> Shortcut;
};

// Where the window gathers a command's values before it runs.
enum class TAsk : uint8_t { Nothing, Prompt, CropDialog, FormatDialog, ResizeDialog };

struct TValuePrompt {
    std::string Caption;  // "Gamma"
    std::string Label;    // "Gammawert (0,1 - 7,0)"
    std::string Default;  // "1,0"
    std::string Value;    // the value's name in the range message: "Gammawert"
};

// A submenu of "Bil&d".
struct TPictureMenu {
    std::string Name;     // the menu's object name
    std::string Caption;
    bool InContextMenu = false;  // also in the picture view's context menu
};

// One item of the window's "Bil&d" menu, in menu order.
struct TPictureCommand {
    std::string Name;       // the action's object name
    std::string Menu;       // the submenu's name; empty: "Bil&d" itself
    std::string Caption;
    std::string UndoText;   // the undo step's name; "%1" stands for the prompt's text
    std::string Operation;  // the operation's id
    TOperationValues Values;  // given values; the operation's defaults fill the rest
    TAsk Ask = TAsk::Nothing;
    TValuePrompt Prompt;      // Ask == Prompt: the first parameter is asked for
    bool OnToolBar = false;  // also a button of the zoom tool bar
};

const std::vector<TOperation>& PictureOperations();
const std::vector<TPictureMenu>& PictureMenus();
const std::vector<TPictureCommand>& PictureCommands();

// The operation of this id or command line option, the command of this name; null when none.
const TOperation* FindOperation(std::string_view Id);
const TOperation* FindOperationByOption(std::string_view Option);
const TPictureCommand* FindPictureCommand(std::string_view Name);

// Values padded with the operation's defaults.
TOperationValues CompleteValues(const TOperation& Operation, TOperationValues Given);
// Value is a number the parameter takes (whole where it must be, within its range).
bool ValidValue(const TOperationParam& Param, double Value);
// "Min to Max" with the parameter's decimals and the given decimal separator.
std::string RangeText(const TOperationParam& Param, const char* Separator, char DecimalPoint);
// The command line arguments that give an operation these values ("--rotate", "90").
std::vector<std::string> OperationArguments(const TOperation& Operation, const TOperationValues& Values);

// Runs Operation with Values from Source into Dest.
void ApplyOperation(const TOperation& Operation, const TOperationValues& Values, const TDibGraphic& Source,
                    TDibGraphic& Dest, const TVadareduProgressEvent& Progress = {});
// Runs Operation with Values on Picture, which only the caller holds: transforms that work in
// place change its pixels, the others write a new picture in its place. On an error Picture is
// left in no defined state.
void ApplyOperationInPlace(const TOperation& Operation, const TOperationValues& Values, TDibGraphic& Picture,
                           const TVadareduProgressEvent& Progress = {});

}  // namespace tessarin
