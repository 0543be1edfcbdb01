// TPatternLive: the live pattern of the main window. Every change of the punch settings and every
// change of the picture starts a pattern job on a snapshot of the picture; the latest job's
// pattern is drawn over the picture (when "Lochbild anzeigen" is on) and its figures go to the
// status bar. It owns the "Lochbild" panel and the layer's look, both kept across runs.
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

#include "ui/pattern/pattern_job.h"
#include "ui/pattern/pattern_layer.h"

class QAction;
class QLabel;
class QMainWindow;

namespace tessarin {

class TDibGraphic;
class TImageScrollBox;
class TLochDialog;
class TPatternPanel;
class TPictureDocument;
class TPunchSettingsModel;

class TPatternLive : public QObject {
    Q_OBJECT

public:
    TPatternLive(QMainWindow& Window, TImageScrollBox& View, TPictureDocument& Document, TLochDialog& Dialog,
                 TPunchSettingsModel& Model);
    ~TPatternLive() override;

    TPatternPanel& Panel() const { return *FPanel; }
    // "Lochbild anzeigen": the layer over the picture.
    QAction* ShowAction() const { return FShowAction; }
    QLabel* StatusField() const { return FStatus; }
    TPatternJob& Job() { return FJob; }
    const TPatternLayer& Layer() const { return FLayer; }
    // The pattern shown (or last computed while the layer is hidden).
    const TLivePattern& Pattern() const { return FPattern; }

    // The panel's and the layer's state kept in the window's settings file.
    void SaveState() const;

    // The status bar's text for a pattern (German).
    static QString FiguresText(const TLivePattern& Pattern);

public slots:
    // A new job for the settings and picture as they are now (when anybody looks).
    void Restart();
    void PictureChanged();

private:
    void Ready(const TLivePattern& Pattern);
    void RestoreState();
    void UpdateLook();

    QMainWindow& FWindow;
    TImageScrollBox& FView;
    // Null once the view is gone: the window deletes its view before this.
    QPointer<TImageScrollBox> FViewAlive;
    TPictureDocument& FDocument;
    TLochDialog& FDialog;
    TPunchSettingsModel& FModel;
    TPatternPanel* FPanel = nullptr;
    QAction* FShowAction = nullptr;
    QLabel* FStatus = nullptr;
    TPatternJob FJob;
    TPatternLayer FLayer;
    TLivePattern FPattern;
    std::shared_ptr<const TDibGraphic> FSnapshot;
    bool FRestoring = false;
};

}  // namespace tessarin
