/*
 * Tests lazy loading of shared libraries and opening of program modules. A TLazyLibrary opens its
 * file only when a symbol is first asked for. Its errors name the file, the missing function or
 * the package to install, and a failed load is remembered. OpenModule also checks the module's
 * interface number against kTessarinModuleAbi and returns the same interface object on later
 * calls.
 */
#include "image/lazy_library.h"

#include <gtest/gtest.h>

#include <string>

#include "image/errors.h"
#include "image/module_abi.h"

namespace tessarin {
namespace {

// Returns the message of the lookup's error, or "no error" if the symbol was found, so messages
// compare as plain strings.
std::string Failure(TLazyLibrary& Library, const char* Name) {
    try {
        Library.Symbol(Name);
    } catch (const EVadareduError& e) {
        return e.what();
    }
    return "no error";
}

TEST(LazyLibrary, OpensOnFirstUseAndNamesWhatIsMissing) {
    TLazyLibrary math("libm.so.6", "libc6");
    EXPECT_FALSE(math.Loaded());
    // Function looks up the symbol and converts it to the given function-pointer type; this first
    // lookup is what opens the library.
    const auto cosine = math.Function<double (*)(double)>("cos");
    EXPECT_TRUE(math.Loaded());
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(Failure(math, "no_such_function"), "Cannot load libm.so.6: it has no function no_such_function");

    // What is not installed is named, with the package to install.
    TLazyLibrary missing("libtessarin-missing.so", "libmissing0", TLazyLibrary::plOwnModule);
    const std::string first = Failure(missing, "anything");
    // The loader's own reason follows the prefix and varies by system, so only the prefix and the
    // package note are checked.
    EXPECT_EQ(first.rfind("Cannot load libtessarin-missing.so: ", 0), 0u) << first;
    EXPECT_NE(first.find("(it comes with tessarin and needs the package libmissing0)"), std::string::npos) << first;
    // Without plOwnModule the note asks to install the package instead of saying the file comes
    // with the program.
    TLazyLibrary library("libmissing.so.0", "libmissing0");
    EXPECT_NE(Failure(library, "anything").find("(install the package libmissing0)"), std::string::npos);
    EXPECT_EQ(Failure(missing, "anything"), first);  // the same answer, without a second attempt
    EXPECT_FALSE(missing.Loaded());
}

std::string ModuleFailure(const char* FileName) {
    try {
        OpenModule<int>(FileName, "libtest0");
    } catch (const EVadareduError& e) {
        return e.what();
    }
    return "no error";
}

// The test modules are built beside the programs' modules, where the run path finds them.
TEST(OpenModule, ChecksTheInterfaceNumberAndNamesWhatIsWrong) {
    // The test module hands out its int only when the number it reports equals the program's.
    int& answer = OpenModule<int>("libtessarin-abi-same.so", "libtest0");
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(&OpenModule<int>("libtessarin-abi-same.so", "libtest0"), &answer);  // opened once

    const std::string number = std::to_string(kTessarinModuleAbi);
    const std::string newer = std::to_string(kTessarinModuleAbi + 1);
    const std::string older = std::to_string(kTessarinModuleAbi - 1);
    const struct {
        const char* FileName;
        std::string Message;
    } cases[] = {
        {"libtessarin-abi-newer.so",
         "libtessarin-abi-newer.so was built for module interface " + newer + ", this program needs " + number},
        {"libtessarin-abi-older.so",
         "libtessarin-abi-older.so was built for module interface " + older + ", this program needs " + number},
        {"libtessarin-abi-none.so", "Cannot load libtessarin-abi-none.so: it has no function TessarinModule"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModuleFailure(c.FileName), c.Message);
        // A second attempt must give the identical message, so a remembered failure keeps its
        // wording.
        EXPECT_EQ(ModuleFailure(c.FileName), c.Message) << "asked again";
    }
    // OpenModule words a missing file like a plOwnModule library, naming the package passed in.
    const std::string missing = ModuleFailure("libtessarin-missing.so");
    EXPECT_EQ(missing.rfind("Cannot load libtessarin-missing.so: ", 0), 0u) << missing;
    EXPECT_NE(missing.find("(it comes with tessarin and needs the package libtest0)"), std::string::npos) << missing;
}

}  // namespace
}  // namespace tessarin
