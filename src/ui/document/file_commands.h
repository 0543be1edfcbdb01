// The window's file commands: open, save, save as, append the picture to a multi-page file,
// another page of the file, and the question about unsaved changes. They work on the host's
// document through its runner; the host's status fields show what they did.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "formats/picture_open.h"

namespace tessarin {

class ICommandHost;
class TDibGraphic;

class TFileCommands {
public:
    explicit TFileCommands(ICommandHost& Host);
    TFileCommands(const TFileCommands&) = delete;
    TFileCommands& operator=(const TFileCommands&) = delete;

    // Unsaved changes are asked about: Next follows when they were saved or may go, Else when the
    // user kept them (Cancel, or a save that did not happen).
    void CheckDirty(std::function<void()> Next, std::function<void()> Else = {});
    // "Öffnen": the changes asked about, then the file chosen and opened.
    void Open();
    // Opens FileName as the picture (a job); Next follows once it is shown. An error is shown
    // and leaves the picture as it was.
    void LoadFile(const std::string& FileName, std::function<void()> Next = {});
    // Shows page PageNo of the multi-page file: of the pages in memory, or read from the file in
    // place of the picture once its changes were asked about; Back follows when that did not happen.
    void ShowPage(int PageNo, std::function<void()> Back);
    // "Speichern" and "Speichern als" with what follows a save that happened.
    void Save(std::function<void()> Next = {});
    void SaveAs(std::function<void()> Next = {});
    // Adds the picture as a new last page to a file of one of Extensions the user picks.
    void AppendToFile(const QString& Title, std::initializer_list<const char*> Extensions);

    // Where file dialogs start: the picture's folder, else the folder used last, else home.
    QString LastFolder() const;
    // The folders the open and save dialogs were left in; kept with the window's settings.
    const QString& OpenFolder() const { return FOpenFolder; }
    void SetOpenFolder(const QString& Value) { FOpenFolder = Value; }
    const QString& SaveFolder() const { return FSaveFolder; }
    void SetSaveFolder(const QString& Value) { FSaveFolder = Value; }

private:
    // Writes the picture to the document's file, asking first when pages would be lost.
    // PictureFile: the file the picture was read from or last saved to (before a "Speichern als").
    // Failed: the file's name as it was before the save comes back.
    void SavePicture(const std::string& PictureFile, std::function<void()> Next, std::function<void()> Failed = {});
    // The page count of a file and the PDF password it needs, asked as often as it is wrong.
    void CountPages(const std::string& FileName, TOpenOptions Options, int Attempt,
                    std::function<void(const TOpenOptions&, int32_t)> Next);
    // Sets the file options on a writer.
    std::function<void(TDibGraphic&)> BeforeSave() const;

    ICommandHost& FHost;
    QString FOpenFolder;
    QString FSaveFolder;
};

}  // namespace tessarin
