// The picture-open dialog's preview: the first page of the file the user points at, made small on
// a worker thread, so that neither the listing nor the window waits for a decoder.
#pragma once

#include <QLabel>
#include <QString>

#include <cstdint>

class QFileDialog;

namespace tessarin {

class TPicturePreview : public QLabel {
    Q_OBJECT

public:
    // The longest side of the preview in pixels.
    static constexpr int kSize = 200;
    // Pictures larger than this are not decoded for a preview.
    static constexpr int64_t kMaxPixels = 64ll * 1000 * 1000;

    explicit TPicturePreview(QWidget* Parent = nullptr);
    // Shows FileName's first page once it is read; a folder, a missing file or one that cannot be
    // read shows "Keine Vorschau". A newer call supersedes a read still under way.
    void ShowFile(const QString& FileName);

signals:
    // The preview of the file last asked for is shown (or its absence said).
    void Shown();

private:
    int FGeneration = 0;
};

// Gives a file dialog (Qt's own, not the desktop's) the preview beside its list.
void AddPicturePreview(QFileDialog& Dialog);

}  // namespace tessarin
