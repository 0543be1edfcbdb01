// The table of picture operations: its entries hang together, a lossless command's inverse gives
// the picture back, the quarter-turn shortcut gives the general rotation's pixels, and the
// command line arguments written for a command's values name what the operation reads.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "transforms/geometric_pictures.h"
#include "transforms/geometric_transforms.h"
#include "transforms/operations.h"

namespace tessarin {
namespace {

// Walks the operation table and then the command table. Option names and parameter modifiers go
// into one set, so a modifier may repeat neither another modifier nor any operation's option, and
// any duplicate fails.
TEST(PictureOperations, EntriesHangTogether) {
    std::set<std::string> ids, options, names;
    for (const TOperation& op : PictureOperations()) {
        SCOPED_TRACE(op.Id);
        EXPECT_TRUE(ids.insert(op.Id).second) << "id twice";
        ASSERT_FALSE(op.Options.empty());
        for (const std::string& o : op.Options) EXPECT_TRUE(options.insert(o).second) << o << " twice";
        EXPECT_TRUE(op.Make);
        EXPECT_FALSE(op.Help.empty());
        // An operation without parameters must have the None syntax, and one with parameters some
        // other syntax.
        EXPECT_EQ(op.Syntax == TValueSyntax::None, op.Params.empty());
        for (const TOperationParam& p : op.Params) {
            SCOPED_TRACE(p.Name);
            EXPECT_LE(p.Min, p.Max);
            // A default is a value the parameter takes, or the mark of a value not given.
            EXPECT_TRUE(ValidValue(p, p.Default) || std::isnan(p.Default) || p.Default == -1);
            if (!p.Modifier.empty()) {
                EXPECT_TRUE(options.insert(p.Modifier).second) << p.Modifier << " twice";
            }
        }
    }
    for (const TPictureCommand& c : PictureCommands()) {
        SCOPED_TRACE(c.Name);
        EXPECT_TRUE(names.insert(c.Name).second) << "name twice";
        const TOperation* op = FindOperation(c.Operation);
        ASSERT_NE(op, nullptr);
        // Looking up by the first option must lead back to the very same entry, and
        // FindPictureCommand must return the address of the command inside the table, so both
        // lookups point into the tables, not at copies.
        EXPECT_EQ(FindOperationByOption(op->Options.front()), op);
        EXPECT_EQ(FindPictureCommand(c.Name), &c);
        if (!c.Menu.empty()) {
            bool known = false;
            for (const TPictureMenu& m : PictureMenus()) known = known || m.Name == c.Menu;
            EXPECT_TRUE(known) << c.Menu;
        }
        // A command may list fewer values than its operation has parameters. CompleteValues fills
        // the rest, so only the listed values are checked against their parameter's range.
        const TOperationValues values = CompleteValues(*op, c.Values);
        ASSERT_EQ(values.size(), op->Params.size());
        for (size_t i = 0; i < c.Values.size(); ++i) EXPECT_TRUE(ValidValue(op->Params[i], c.Values[i]));
        // A command carries a prompt caption exactly when it asks with a prompt.
        EXPECT_EQ(c.Ask == TAsk::Prompt, !c.Prompt.Caption.empty());
    }
}

// Undone by its inverse, a lossless command gives every format's picture back unchanged.
TEST(PictureOperations, LosslessCommandsAreUndoneByTheirInverse) {
    // Each command's inverse as values for the same operation: a 90 turn is undone by 270, 180 by
    // 180, each flip by the flip on the same axis (0 or 1), and the negative by another negative
    // with no values.
    const struct {
        const char* Command;
        TOperationValues Inverse;
    } cases[] = {{"Rotate90Menu", {270}},      {"Rotate180Menu", {180}},    {"Rotate270Menu", {90}},
                 {"FlipHorizontalMenu", {0}}, {"FlipVerticalMenu", {1}}, {"NegativeMenu", {}}};
    for (const auto& k : cases) {
        const auto c = std::find_if(PictureCommands().begin(), PictureCommands().end(),
                                    [&](const TPictureCommand& p) { return p.Name == k.Command; });
        ASSERT_NE(c, PictureCommands().end()) << k.Command;
        const TOperation& op = *FindOperation(c->Operation);
        for (TImageFormat format : test::kAllFormats) {
            SCOPED_TRACE(c->Name + " on format " + std::to_string(int(format)));
            // 37 by 21 is not square, so a turn swaps the sides. 37 is not a multiple of 8, so
            // bilevel rows end inside a byte.
            auto original = test::RandomPicture(format, 37, 21);
            TDibGraphic done, undone;
            ApplyOperation(op, c->Values, *original, done);
            // The inverse lists only some values, so it is completed before use, just as the
            // command's own values are.
            ApplyOperation(op, CompleteValues(op, k.Inverse), done, undone);
            EXPECT_TRUE(test::SamePicture(undone, *original));
        }
    }
}

TEST(PictureOperations, QuarterTurnsOfBlackAndWhiteGiveTheGeneralRotationsPixels) {
    const TOperation& rotate = *FindOperation("rotate");
    auto page = test::RandomPicture(ifBlackWhite, 45, 70);
    for (double angle : {90.0, 180.0, 270.0}) {
        SCOPED_TRACE(angle);
        TDibGraphic fast, general;
        // ApplyOperation is the road that may take the quarter-turn shortcut, while Make builds
        // the general rotation and applies it directly. Both must agree on a 45 by 70 bilevel
        // page.
        ApplyOperation(rotate, {angle}, *page, fast);
        rotate.Make({angle}, *page)->ApplyOnDest(*page, general);
        EXPECT_TRUE(test::SamePicture(fast, general));
    }
}

// The command line's road changes the one picture it holds: every operation, whether it works on
// the picture's own pixels or writes a new one, gives the pixels of the road into a second picture.
TEST(PictureOperations, InPlaceRoadGivesThePixelsOfTheRoadIntoASecondPicture) {
    // Rotate by 17 is no quarter turn, and crop changes the picture's size, so both leave the
    // in-place road with a picture of new pixels or new size.
    const struct {
        const char* Operation;
        TOperationValues Values;
    } cases[] = {{"brightness", {-7}},  {"contrast", {12}}, {"autocontrast", {}}, {"negative", {}},
                 {"rotate", {90}},      {"rotate", {17}},   {"gamma", {2.2}},     {"grey", {}},
                 {"crop", {3, 4, 5, 6}}};
    for (const auto& c : cases) {
        const TOperation& op = *FindOperation(c.Operation);
        for (TImageFormat format : test::kAllFormats) {
            SCOPED_TRACE(std::string(c.Operation) + " on format " + std::to_string(int(format)));
            auto original = test::RandomPicture(format, 37, 21);
            TDibGraphic expected;
            // The expected result is made first, from the untouched original, because the in-place
            // call that follows overwrites it.
            ApplyOperation(op, c.Values, *original, expected);
            ApplyOperationInPlace(op, c.Values, *original);
            EXPECT_TRUE(test::SamePicture(*original, expected));
        }
    }
}

// Flip value 1 is written as "v". --dither and --quantize appear only for values of 1. A resize
// side given as NaN is left empty ("50x"), and two NaN sides with a percentage give "25%". A
// filter of -1, or none listed, writes no --filter, and --resize-format appears only when a fifth
// value is given.
TEST(PictureOperations, ArgumentsWrittenForValues) {
    const struct {
        const char* Operation;
        TOperationValues Values;
        std::vector<std::string> Arguments;
    } cases[] = {
        {"rotate", {90}, {"--rotate", "90"}},
        {"rotate", {-12.5}, {"--rotate", "-12.5"}},
        {"flip", {1}, {"--flip", "v"}},
        {"edges", {}, {"--edges"}},
        {"sharpen", {}, {"--sharpen"}},
        {"smooth", {35}, {"--smooth", "35"}},
        {"crop", {3, 4, 5, 6}, {"--crop", "3,4,5,6"}},
        {"contrast", {-5}, {"--contrast", "-5"}},
        {"gamma", {2.2}, {"--gamma", "2.2"}},
        {"format", {double(ifColor16), 1, 0}, {"--format", "color16", "--dither"}},
        {"format", {double(ifBlackWhite), 1, 1}, {"--format", "bw", "--dither", "--quantize"}},
        {"resize", {50, 20, 0, -1}, {"--resize", "50x20"}},
        {"resize", {50, NAN, 0, double(ifMitchell)}, {"--resize", "50x", "--filter", "mitchell"}},
        {"resize", {NAN, NAN, 25}, {"--resize", "25%"}},
        {"resize", {40, 30, 0, double(ifBell), double(ifGray16)},
         {"--resize", "40x30", "--filter", "bell", "--resize-format", "gray16"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Operation);
        EXPECT_EQ(OperationArguments(*FindOperation(c.Operation), c.Values), c.Arguments);
    }
}

// From 400 by 300: width 200 alone gives 300·200/400 = 150, and height 150 alone gives 200. 50
// percent gives 200 by 150. Two given sides are taken as they are. Height 1 alone gives 400/300 ≈
// 1.33, kept as 1. 0.1 percent gives 0.4 by 0.3, which still makes a 1 by 1 picture.
TEST(PictureOperations, ResizeKeepsTheAspectRatioOfTheSideNotGiven) {
    const TOperation& resize = *FindOperation("resize");
    auto picture = test::RandomPicture(ifTrueColor, 400, 300);
    const struct {
        TOperationValues Values;
        int32_t Width, Height;
    } cases[] = {
        {{200, NAN, 0}, 200, 150}, {{NAN, 150, 0}, 200, 150}, {{NAN, NAN, 50}, 200, 150},
        {{30, 40, 0}, 30, 40},     {{NAN, 1, 0}, 1, 1},       {{NAN, NAN, 0.1}, 1, 1},
    };
    for (const auto& c : cases) {
        TDibGraphic out;
        ApplyOperation(resize, c.Values, *picture, out);
        EXPECT_EQ(out.Width(), c.Width);
        EXPECT_EQ(out.Height(), c.Height);
    }
}

}  // namespace
}  // namespace tessarin
