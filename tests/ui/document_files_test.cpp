// The document's files: opening through the registry and the fallback reader, saving and
// appending through the safe writer, broken files that leave the picture as it was. The view
// shows whatever the document holds.
#include <gtest/gtest.h>

#include <QImageWriter>
#include <QProgressBar>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "formats/picture_open.h"
#include "formats/register_formats.h"
#include "image/dib_graphic.h"
#include "image/errors.h"
#include "support/test_support.h"
#include "ui/document/command_runner.h"
#include "ui/document/picture_document.h"
#include "ui/ui_test_support.h"
#include "ui/view/image_scroll_box.h"

using namespace tessarin;

namespace {

// Each test gets a fresh host widget holding a scroll view and a progress bar. The command runner
// reports to that bar and the document drives that view, so every check can read the result
// through the document, the view or the bar.
class DocumentFilesTest : public ::testing::Test {
protected:
    // The application object must exist before any widget is made. The test page format must be
    // registered before a test writes or opens its files.
    void SetUp() override {
        test::EnsureApplication();
        test::RegisterTestPagesFormat();
        Host = std::make_unique<QWidget>();
        Host->resize(400, 300);
        View = new TImageScrollBox(Host.get());
        View->setGeometry(0, 0, 400, 300);
        Bar = new QProgressBar(Host.get());
        Runner = std::make_unique<TCommandRunner>(Host.get(), Bar);
        Document = std::make_unique<TPictureDocument>(*View, *Runner);
        Host->show();
    }
    // Puts a W by H grey picture straight into the document without going through a file, so a
    // test has a known picture to lose or keep.
    void Load(int W, int H) {
        auto g = std::make_shared<TDibGraphic>();
        test::MakeGreyPicture(*g, W, H);
        Document->ApplyResult("Test", g, true);
    }
    // The document's picture is the one the view shows.
    void ExpectShown() const { EXPECT_EQ(&View->Graphic(), &Document->Picture()); }
    // Members are destroyed in reverse order. Document and Runner therefore go before Host, which
    // deletes the View and Bar they were given.
    std::unique_ptr<QWidget> Host;
    TImageScrollBox* View = nullptr;
    QProgressBar* Bar = nullptr;
    std::unique_ptr<TCommandRunner> Runner;
    std::unique_ptr<TPictureDocument> Document;
};

TEST_F(DocumentFilesTest, FilesThroughTheRegistry) {
    test::TempDir dir;
    const std::string file = dir.File("two.tpg");
    test::WriteTestPages(file, 2, 7, 5);
    // The page count is the one the file was counted with.
    Document->SetMultiPageFileName(file, 2);
    EXPECT_EQ(Document->PageCount(), 2);
    // An empty name leaves one page even though a count of 2 is passed, so the count only applies
    // to a file.
    Document->SetMultiPageFileName("", 2);
    EXPECT_EQ(Document->PageCount(), 1);

    int newGraphics = 0;
    // Counts how often the view is handed a new picture: opening one page must do it exactly once.
    View->OnNewGraphic = [&](const TDibGraphic&) { ++newGraphics; };
    test::OpenNow(*Document, file, 1);
    EXPECT_EQ(Document->Picture().Width(), 7);
    EXPECT_EQ(newGraphics, 1);
    ExpectShown();
    // Page 0 opens the whole file, which leaves both pages in the document and as frames in the
    // view.
    test::OpenNow(*Document, file, 0);
    EXPECT_EQ(Document->PageCount(), 2);
    EXPECT_EQ(View->FrameCount(), 2);
    ExpectShown();

    // The upper-case extension still resolves to the test format here.
    const std::string saved = dir.File("saved.TPG");
    std::vector<std::string> beforeSave;
    // Records the class of the graphic handed over just before writing. One call naming the test
    // format's class shows the save went through the registered format.
    const auto before = [&](TDibGraphic& g) { beforeSave.push_back(g.ClassName()); };
    test::OpenNow(*Document, file, 1);
    test::SaveNow(*Document, saved, false, before);
    ASSERT_EQ(beforeSave.size(), 1u);
    EXPECT_EQ(beforeSave[0], "TTestPagesGraphic");
    // Appending to the file just saved gives it a second picture.
    test::AppendNow(*Document, saved, before);
    EXPECT_EQ(PictureCount(saved), 2);

    try {
        // The unknown extension must fail before anything is written. The checks after the catch
        // show that neither the target nor any other file is left.
        test::SaveNow(*Document, dir.File("out.nosuchformat"), false, nullptr);
        FAIL() << "no error";
    } catch (const EVadareduError& e) {
        EXPECT_STREQ(e.what(),
                     "Bilddateien im Format .nosuchformat werden nicht unterstützt oder sind nicht registriert");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.nosuchformat")));
    // Nothing but the files written on purpose: no temporary left behind.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
    EXPECT_EQ(files, 2);
}

TEST_F(DocumentFilesTest, ContentDetectionAndBrokenFilesKeepThePicture) {
    test::TempDir dir;
    Load(9, 9);
    const TDibGraphic* shown = &Document->Picture();
    // A file that starts like the test format but ends after a few bytes makes the open throw.
    // Comparing addresses shows the very same picture object stays in the document, not just one
    // with equal pixels.
    std::ofstream(dir.File("broken.tpg")) << "TPG1";
    EXPECT_THROW(test::OpenNow(*Document, dir.File("broken.tpg"), 1), std::exception);
    EXPECT_EQ(&Document->Picture(), shown);
    EXPECT_EQ(View->Graphic().Width(), 9);
    // A zero-byte file must raise the program's own error type, not just any exception.
    std::ofstream(dir.File("empty.tpg"));
    EXPECT_THROW(test::OpenNow(*Document, dir.File("empty.tpg"), 1), EVadareduError);
    EXPECT_EQ(View->Graphic().Width(), 9);

    // A name whose extension says nothing: the content names the format.
    test::WriteTestPages(dir.File("pages.bin"), 2, 4, 3);
    // The .bin name says nothing about the format. Page 2 of the file gives width 4 and the red
    // value that WriteTestPages gave that page.
    test::OpenNow(*Document, dir.File("pages.bin"), 2);
    EXPECT_EQ(View->Graphic().Width(), 4);
    EXPECT_EQ(View->Graphic().RGB(0, 0).Red, 80);
    ExpectShown();
}

TEST_F(DocumentFilesTest, FallbackReaderForUnregisteredFormats) {
    test::TempDir dir;
    // A 6 x 4 picture of one green with a single red pixel at (5, 3). The read is checked both at
    // the fill and at the opposite corner.
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    image.setPixel(5, 3, qRgb(255, 0, 0));
    const std::string file = dir.File("picture.xpm");
    ASSERT_TRUE(QImageWriter(QString::fromStdString(file), "xpm").write(image));
    // The reader's progress (0, 25, 90, 100) reaches the status bar in order; 100 clears it.
    std::vector<int> progress;
    // Collects every value the bar takes during the open, in the order it takes them.
    QObject::connect(Bar, &QProgressBar::valueChanged, [&](int p) { progress.push_back(p); });
    test::OpenNow(*Document, file, 1);
    EXPECT_EQ(progress, (std::vector<int>{0, 25, 90, 0}));
    ASSERT_EQ(View->Graphic().Width(), 6);
    EXPECT_EQ(View->Graphic().RGB(0, 0), MakeRgb(10, 200, 30));
    EXPECT_EQ(View->Graphic().RGB(5, 3), MakeRgb(255, 0, 0));

    // Text in a .wmf file defeats the fallback reader too. Unlike the save error above, this
    // message starts with the quoted file name.
    std::ofstream(dir.File("x.wmf")) << "not a picture";
    try {
        test::OpenNow(*Document, dir.File("x.wmf"), 1);
        FAIL() << "no error";
    } catch (const EVadareduError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "\"" + dir.File("x.wmf") +
                      "\": Bilddateien im Format .wmf werden nicht unterstützt oder sind nicht registriert");
    }
    // The failed open leaves the XPM picture in the view.
    EXPECT_EQ(View->Graphic().Width(), 6);
}

// ImageMagick's RLE8 palette BMP: FreeImage refuses it, the fallback reader takes it.
TEST_F(DocumentFilesTest, Rle8PaletteBitmapOpens) {
    // The test is skipped rather than failed when the tool is missing.
    if (!test::HaveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    // The bitmap format is registered only if it is not already there.
    RegisterBitmapFormatIfMissing();
    test::TempDir dir;
    const std::string file = dir.File("rle8.bmp");
    // Builds a 40 x 30 red picture whose rows 15 to 29 are blue, stored as a palette bitmap with
    // RLE compression. The checks at rows 2 and 27 test one pixel of each half.
    ASSERT_EQ(test::RunCommand("convert -size 40x30 xc:'#ff0000' -fill '#0000ff' -draw 'rectangle 0,15 39,29' "
                               "-type palette -compress RLE '" + file + "'"),
              0);
    test::OpenNow(*Document, file, 1);
    ASSERT_EQ(View->Graphic().Width(), 40);
    EXPECT_EQ(View->Graphic().Height(), 30);
    EXPECT_EQ(View->Graphic().RGB(3, 2), MakeRgb(255, 0, 0));
    EXPECT_EQ(View->Graphic().RGB(3, 27), MakeRgb(0, 0, 255));
}

}  // namespace
