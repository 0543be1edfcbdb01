#include "ui/dialogs/picture_preview.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QThreadPool>

#include <exception>

#include "formats/picture_open.h"
#include "image/dib_graphic.h"
#include "qimage/qimage_bridge.h"

namespace tessarin {

namespace {

const char* const kNoPreview = "Keine Vorschau";

// The small picture of FileName's first page; a null image when there is none to show.
QImage MakePreview(const std::string& FileName) {
    try {
        TOpenOptions options;
        options.PdfRenderDPI = 36;  // a page of a few hundred pixels, not thousands
        const TPictureInfo info = ReadPictureInfo(FileName, 1, options);
        if (int64_t(info.Header.Width) * info.Header.Height > TPicturePreview::kMaxPixels) return {};
        std::unique_ptr<TDibGraphic> picture = OpenPicture(FileName, 1, options);
        if (picture->IsEmpty()) return {};
        return DibGraphicToDisplayImage(*picture).scaled(TPicturePreview::kSize, TPicturePreview::kSize,
                                                         Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } catch (const std::exception&) {
        return {};  // password, damage, foreign content: the dialog only shows no preview
    }
}

}  // namespace

TPicturePreview::TPicturePreview(QWidget* Parent) : QLabel(Parent) {
    setObjectName(QStringLiteral("PicturePreview"));
    setAlignment(Qt::AlignCenter);
    setMinimumSize(kSize + 8, kSize + 8);
    setFrameShape(QFrame::StyledPanel);
    setText(QString::fromUtf8(kNoPreview));
}

void TPicturePreview::ShowFile(const QString& FileName) {
    const int generation = ++FGeneration;
    const QFileInfo info(FileName);
    if (FileName.isEmpty() || !info.isFile()) {
        setPixmap({});
        setText(QString::fromUtf8(kNoPreview));
        emit Shown();
        return;
    }
    setPixmap({});
    setText(QStringLiteral("Vorschau wird gelesen ..."));
    QPointer<TPicturePreview> self(this);
    const std::string name = QFile::encodeName(FileName).toStdString();
    // The global pool is waited for when the program ends; the label may be gone by then.
    QThreadPool::globalInstance()->start([self, generation, name] {
        QImage image = MakePreview(name);
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [self, generation, image = std::move(image)] {
                if (!self || self->FGeneration != generation) return;
                if (image.isNull()) self->setText(QString::fromUtf8(kNoPreview));
                else self->setPixmap(QPixmap::fromImage(image));
                emit self->Shown();
            },
            Qt::QueuedConnection);
    });
}

void AddPicturePreview(QFileDialog& Dialog) {
    // Only Qt's own dialog has a layout to add to.
    Dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    auto* grid = qobject_cast<QGridLayout*>(Dialog.layout());
    if (!grid) return;
    auto* preview = new TPicturePreview(&Dialog);
    grid->addWidget(preview, 1, grid->columnCount(), grid->rowCount() - 1, 1);
    // The list keeps the room it had without the preview.
    Dialog.resize(Dialog.sizeHint().width() + preview->minimumWidth() + 16, Dialog.sizeHint().height());
    QObject::connect(&Dialog, &QFileDialog::currentChanged, preview, &TPicturePreview::ShowFile);
}

}  // namespace tessarin
