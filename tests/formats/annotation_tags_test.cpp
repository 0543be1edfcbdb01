// The annotation string kept in a text tag of TIFF (private ASCII tag) and PNG (tEXt chunk)
// files: written, read back unchanged, page by page, and the files stay readable by others.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "formats/png_graphic.h"
#include "formats/tiff_graphic.h"
#include "support/test_support.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

// A rectangle and a note whose text holds brackets, umlauts (UTF-8) and a line break.
const std::string kAnnotations =
    "(2)(2)(10)(20)(110)(80)(1)(65280)(1)(1)(4)"
    "(1)(5)(5)(200)(200)(1)(65535)(17)Gr\xc3\xbc\xc3\x9f" "e (1)\nZeile)(0)(5)Arial(12)(0)(0)(0)(0)";

struct Case {
    const char* Name;
    const char* Extension;
    std::function<std::unique_ptr<TDibGraphic>()> Create;
};

class AnnotationTags : public ::testing::TestWithParam<Case> {
protected:
    std::unique_ptr<TDibGraphic> Picture(const std::string& Annotations) {
        auto g = GetParam().Create();
        g->NewImage(16, 8, ifTrueColor, nullptr, 0, 0);
        g->Fill(MakeRgb(200, 100, 50));
        g->SetAnnotations(Annotations);
        return g;
    }
    TempDir Dir;
};

TEST_P(AnnotationTags, StringComesBackUnchanged) {
    const std::string file = Dir.File(std::string("marks.") + GetParam().Extension);
    Picture(kAnnotations)->SaveToFile(file);
    auto back = GetParam().Create();
    back->LoadFromFile(file);
    EXPECT_EQ(back->Annotations(), kAnnotations);
    EXPECT_EQ(back->Width(), 16);
    EXPECT_EQ(back->RGB(3, 3), MakeRgb(200, 100, 50));

    // A file without marks reads as no marks, also into an object that held some.
    Picture("")->SaveToFile(file);
    back->LoadFromFile(file);
    EXPECT_EQ(back->Annotations(), "");
}

TEST_P(AnnotationTags, ImageMagickStillReadsTheFile) {
    if (!HaveProgram("identify")) GTEST_SKIP() << "ImageMagick missing";
    const std::string file = Dir.File(std::string("marks.") + GetParam().Extension);
    Picture(kAnnotations)->SaveToFile(file);
    std::string out;
    ASSERT_EQ(RunCommand("identify -format '%w %h %[pixel:p{3,3}]' '" + file + "' 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("16 8 srgb(200,100,50)"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Formats, AnnotationTags,
                         ::testing::Values(Case{"Tiff", "tif", [] { return std::make_unique<TTiffGraphic>(); }},
                                           Case{"Png", "png", [] { return std::make_unique<TPngGraphic>(); }}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(AnnotationTiffPages, EachPageKeepsItsOwnString) {
    TempDir dir;
    const std::string file = dir.File("pages.tif");
    TTiffGraphic page;
    page.NewImage(4, 4, ifGray256, nullptr, 0, 0);
    page.SetAnnotations("(1)(3)(0)(0)(2)(2)(1)(0)(4)(2)");
    page.SaveToFile(file);
    page.SetAnnotations("");
    page.AppendToFile(file);
    page.SetAnnotations("(0)");
    page.AppendToFile(file);
    const std::string expected[] = {"(1)(3)(0)(0)(2)(2)(1)(0)(4)(2)", "", "(0)"};
    for (int n = 1; n <= 3; ++n) {
        TTiffGraphic back;
        back.SetImageToLoad(n);
        back.LoadFromFile(file);
        EXPECT_EQ(back.Annotations(), expected[n - 1]) << "page " << n;
    }
}

}  // namespace
