/*
 * Tests the graphic format registry: lookups by file extension and by stream content, creating a
 * graphic for a file name, repeated registrations and the open-dialog filter string. Before each
 * test, SetUp empties the registry. It then fills it with three formats in the order TIF, JPEG,
 * bmp, each with a class that recognises a stream by its first byte. TearDown empties it again so
 * no registration carries over into other tests.
 */
#include <gtest/gtest.h>

#include "image/errors.h"
#include "image/format_registry.h"
#include "image/string_format.h"

using namespace tessarin;

namespace {

// Picture classes that recognise a stream by its first byte.
template <char Magic>
class TMagicGraphic : public TDibGraphic {
public:
    using Inherited = TDibGraphic;
    static constexpr const char* kClassName = "TMagicGraphic";
    // Each template argument is a distinct class, so ClassType gives a different class value for
    // 'T', 'J' and 'j'.
    TDibGraphicClass ClassType() const override { return GraphicClassOf<TMagicGraphic>(); }
    // The byte is compared case-sensitively, so 'J' and 'j' are told apart; a stream with no byte
    // left fails the read and gives false.
    static bool CanRead(TStream& Stream) {
        char c = 0;
        return Stream.Read(&c, 1) == 1 && c == Magic;  // leaves the position moved on purpose
    }
};
using TTifLike = TMagicGraphic<'T'>;
using TJpgLike = TMagicGraphic<'J'>;
using TAlsoJ = TMagicGraphic<'j'>;

class FormatRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        UnregisterAllGraphicFormats();
        RegisterGraphicFormat("TIF", "Tagged Image File Format", GraphicClassOf<TTifLike>());
        RegisterGraphicFormat("JPEG", "JPEG Interchange Format", GraphicClassOf<TJpgLike>());
        RegisterGraphicFormat("bmp", "Bitmap file", GraphicClassOf<TAlsoJ>());
    }
    void TearDown() override { UnregisterAllGraphicFormats(); }
};

}  // namespace

// Lookup takes the text after the last dot of the last path component and compares it without
// case. A bare extension, one with a leading dot or a "*." pattern also work. "folder.tif/readme"
// finds nothing because its only dot is in a folder name.
TEST_F(FormatRegistry, LookupByExtension) {
    const struct {
        const char* name;
        TDibGraphicClass expected;
    } cases[] = {
        {"/home/user/scans/page.tif", GraphicClassOf<TTifLike>()},
        {".TIF", GraphicClassOf<TTifLike>()},
        {"tif", GraphicClassOf<TTifLike>()},
        {"*.tif", GraphicClassOf<TTifLike>()},
        {"picture.JpEg", GraphicClassOf<TJpgLike>()},
        {"bmp", GraphicClassOf<TAlsoJ>()},
        {"BMP", GraphicClassOf<TAlsoJ>()},
        {"folder.tif/readme", nullptr},
        {"noextension", nullptr},
        {"file.png", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(GraphicClassFromExtension(c.name), c.expected) << c.name;
}

TEST_F(FormatRegistry, CreateForFile) {
    auto g = CreateGraphicForFile("x.tif");
    EXPECT_EQ(g->ClassType(), GraphicClassOf<TTifLike>());
    auto message = [](const std::string& name) {
        try {
            CreateGraphicForFile(name);
        } catch (const EVadareduError& e) {
            return std::string(e.what());
        }
        return std::string("<no error>");
    };
    // The message keeps the extension's case as given, and a name without an extension leaves the
    // gap empty, hence the two spaces in the next expectation.
    EXPECT_EQ(message("photo.Png"), "Graphic files of .Png format are not supported or not registered");
    EXPECT_EQ(message("README"), "Graphic files of  format are not supported or not registered");
}

// The registry must restore the position before each probe, not only at the end. From position 0,
// TTifLike reads 'x'; if the position were then left at 1, TJpgLike would read 'J' and wrongly
// match.
TEST_F(FormatRegistry, LookupByContentKeepsPosition) {
    TMemoryStream s(std::vector<uint8_t>{'x', 'J', 'T'});
    s.SetPosition(1);
    EXPECT_EQ(GraphicClassFromStream(s), GraphicClassOf<TJpgLike>());
    EXPECT_EQ(s.Position(), 1);
    s.SetPosition(0);
    EXPECT_EQ(GraphicClassFromStream(s), nullptr);
    EXPECT_EQ(s.Position(), 0);
    // Two classes accepting the same bytes: the earlier registration wins.
    RegisterGraphicFormat("JFIF", "Second", GraphicClassOf<TMagicGraphic<'T'>>());
    // Position 2 holds 'T', which both the TIF and the JFIF registration accept; the TIF one was
    // added first.
    s.SetPosition(2);
    EXPECT_EQ(GraphicClassFromStream(s), GraphicClassOf<TTifLike>());
}

// A second registration of an existing extension, in any case, is still stored, as the count of
// four shows, but lookups keep returning the class registered first.
TEST_F(FormatRegistry, FirstRegistrationWins) {
    RegisterGraphicFormat("tif", "Other", GraphicClassOf<TJpgLike>());
    EXPECT_EQ(GraphicClassFromExtension("a.TIF"), GraphicClassOf<TTifLike>());
    EXPECT_EQ(RegisteredFormats().size(), 4u);
}

// Extensions come out lower-cased and in the order bmp, jpeg, tif, not in registration order; with
// more than one format the combined "Alle" entry listing all patterns comes first, and an empty
// list gives an empty string.
TEST_F(FormatRegistry, DialogFilter) {
    EXPECT_EQ(BuildDialogFilter(RegisteredFormats(), GraphicClassOf<TDibGraphic>()),
              "Alle (*.bmp;*.jpeg;*.tif)|*.bmp;*.jpeg;*.tif|"
              "Bitmap file (*.bmp)|*.bmp|JPEG Interchange Format (*.jpeg)|*.jpeg|"
              "Tagged Image File Format (*.tif)|*.tif");
    // One format: no "Alle" entry; classes that do not derive from the wanted one are left out.
    EXPECT_EQ(BuildDialogFilter(RegisteredFormats(), GraphicClassOf<TJpgLike>()),
              "JPEG Interchange Format (*.jpeg)|*.jpeg");
    EXPECT_EQ(BuildDialogFilter({}, GraphicClassOf<TDibGraphic>()), "");
}
