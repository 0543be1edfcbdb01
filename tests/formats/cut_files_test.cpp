// Files whose pixel data ends early: refused by the opening road unless the caller takes what
// could be read, which is then the file's rows before the cut and white after them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "formats/picture_open.h"
#include "formats/register_formats.h"
#include "image/dib_graphic.h"
#include "image/errors.h"
#include "image/read_damage.h"
#include "support/test_support.h"

namespace tessarin {
namespace {

class CutFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterCoreFormats(); }
};

// The fixtures are 16 x 8 pictures whose row y holds the grey value 10 + 20 y.
TEST_F(CutFiles, OpenPartlyOnlyWhenAskedAndShowTheRowsBeforeTheCut) {
    const struct {
        const char* File;
        int32_t Page;
        int32_t RowsRead;
        const char* Refusal;
    } cases[] = {
        {"pcx-cut-after-3-rows.pcx", 1, 3, "the pixel data ends after 3 of 8 rows"},
        {"dcx-page-2-cut-after-5-rows.dcx", 2, 5, "the pixel data ends after 5 of 8 rows"},
        {"tiff-cut-in-strip-3.tif", 1, 4, "TIFF page 1 cannot be read: strip 3 lies outside the file"},
        {"png-cut-in-row-7.png", 1, 6, "PNG chunk \"IDAT\" at byte 33 declares 147 bytes, the file holds 113 more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const std::string file = test::DataFile(std::string("broken/") + c.File);
        try {
            OpenPicture(file, c.Page);
            ADD_FAILURE() << "a cut file was opened without being asked to";
        } catch (const EVadareduError& e) {
            EXPECT_STREQ(e.what(), c.Refusal);
        }

        std::optional<TReadDamage> damage;
        std::unique_ptr<TDibGraphic> picture = OpenPicture(file, c.Page, {}, damage);
        ASSERT_TRUE(damage.has_value());
        EXPECT_EQ(damage->RowsRead, c.RowsRead);
        EXPECT_EQ(damage->Rows, 8);
        EXPECT_EQ(damage->Page, c.Page);
        EXPECT_EQ(damage->Detail, c.Refusal);
        ASSERT_EQ(picture->Width(), 16);
        ASSERT_EQ(picture->Height(), 8);
        for (int32_t y = 0; y < 8; ++y) {
            const uint8_t want = y < c.RowsRead ? uint8_t(10 + 20 * y) : 255;
            for (int32_t x : {0, 7, 15}) {
                const TRgb px = picture->RGB(x, y);
                EXPECT_EQ(int(px.Red), want) << "x " << x << " y " << y;
                EXPECT_EQ(int(px.Blue), want) << "x " << x << " y " << y;
            }
        }
    }
}

// Every page of a multi-page file in memory: the damage names the page it was on, the sound page
// before it is whole.
TEST_F(CutFiles, AllPagesOfADcxNameTheCutPage) {
    std::optional<TReadDamage> damage;
    std::unique_ptr<TDibGraphic> picture =
        OpenPicture(test::DataFile("broken/dcx-page-2-cut-after-5-rows.dcx"), 0, {}, damage);
    ASSERT_TRUE(damage.has_value());
    EXPECT_EQ(damage->Page, 2);
    EXPECT_EQ(damage->RowsRead, 5);
    ASSERT_EQ(picture->FrameCount(), 2);
    EXPECT_EQ(int(picture->Frames(1).RGB(3, 7).Red), 10 + 20 * 7);
    EXPECT_EQ(int(picture->Frames(2).RGB(3, 7).Red), 255);
}

// A sound file read through the same road reports no damage, and the damage scope ends with the
// call: the next strict read refuses again.
TEST_F(CutFiles, SoundFilesReportNoDamageAndTheScopeEnds) {
    std::optional<TReadDamage> damage = TReadDamage{};
    std::unique_ptr<TDibGraphic> picture =
        OpenPicture(test::DataFile("broken/dcx-page-2-cut-after-5-rows.dcx"), 1, {}, damage);
    EXPECT_FALSE(damage.has_value());
    EXPECT_EQ(picture->Height(), 8);
    EXPECT_FALSE(PartialReadAccepted());
    EXPECT_THROW(OpenPicture(test::DataFile("broken/pcx-cut-after-3-rows.pcx"), 1), EVadareduError);
}

}  // namespace
}  // namespace tessarin
