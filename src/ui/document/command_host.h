// What the window's commands need of the window they run in: its picture (document and view),
// its job runner and messages, and the window's own follow-ups (menus, progress, unsaved
// changes). The main window implements it; the commands know no more of it, so they build below
// the window.
#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "ui/settings/window_settings.h"

class QWidget;

namespace tessarin {

class IDialogs;
class TCommandRunner;
class TImageScrollBox;
class TPictureDocument;
enum TZoomMode : uint8_t;

class ICommandHost {
public:
    virtual ~ICommandHost() = default;

    // The window: the parent of a command's dialogs, disabled while the scanner works.
    virtual QWidget& Window() = 0;
    virtual IDialogs& Dialogs() const = 0;
    virtual TPictureDocument& Document() const = 0;
    virtual TImageScrollBox& Image() const = 0;
    virtual TCommandRunner& Runner() const = 0;

    // An error shown as the window shows a command's errors (nothing for EAbort).
    virtual void ShowException(std::exception_ptr Error, const QString& Action = {}) = 0;
    // What follows a job of a command: Next when it succeeded, else its error shown.
    virtual std::function<void(std::exception_ptr)> Then(std::function<void()> Next, const QString& Action = {}) = 0;
    // Unsaved changes are asked about: Next follows when they were saved or may go, Else when
    // the user kept them.
    virtual void CheckDirty(std::function<void()> Next, std::function<void()> Else = {}) = 0;
    // Opens FileName as the picture (a job); Next follows once it is shown.
    virtual void LoadFile(const std::string& FileName, std::function<void()> Next = {}) = 0;
    virtual void UpdateMenuState() = 0;
    virtual void ShowProgress(const void* Sender, uint8_t PercentProgress) = 0;
    // The view takes the zoom the window's zoom field shows.
    virtual void ApplyZoomField() = 0;
    // The options of the files the window reads and writes, and the zoom a picture opens in.
    virtual const TFileOptions& FileOptions() const = 0;
    virtual TZoomMode OpenZoomMode() const = 0;
    // The status fields: the picture's size, its file, what happened last ("Status: ..."), and
    // the page spinner over the pages of the file.
    virtual void ShowSizeStatus() = 0;
    virtual void ShowFileStatus() = 0;
    virtual void ShowState(const QString& Text) = 0;
    virtual void SetPageSpinner(int Minimum, int Maximum, int Value) = 0;
    // "Simulation" is down: a hole pattern is shown as a simulated sheet.
    virtual bool SimulationWanted() const = 0;
    // The picture height the last hole pattern measured its Y from.
    virtual void SetYReference(int32_t Value) = 0;
};

}  // namespace tessarin
