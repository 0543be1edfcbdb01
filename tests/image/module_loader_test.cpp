/*
 * Tests OpenModule through the module loader header. A module that reports the program's interface
 * number yields its int interface object, and only once. A newer or older number, a missing entry
 * function or a missing file each give a message naming the file and the cause, and the same
 * message on a repeated attempt.
 */
#include "image/module_loader.h"

#include <gtest/gtest.h>

#include <string>

#include "image/errors.h"
#include "image/module_abi.h"

namespace tessarin {
namespace {

// Turns the thrown error into its message, or "no error" when the module opened, so each case
// compares one string.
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
    int& answer = OpenModule<int>("libtessarin-abi-same.so", "libtest0");
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(&OpenModule<int>("libtessarin-abi-same.so", "libtest0"), &answer);  // opened once

    const std::string number = std::to_string(kTessarinModuleAbi);
    // The expected messages hold both numbers, the module's first and the program's second.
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
        EXPECT_EQ(ModuleFailure(c.FileName), c.Message) << "asked again";
    }
    // The loader's reason after the prefix depends on the system, so only the prefix and the
    // package note are compared.
    const std::string missing = ModuleFailure("libtessarin-missing.so");
    EXPECT_EQ(missing.rfind("Cannot load libtessarin-missing.so: ", 0), 0u) << missing;
    EXPECT_NE(missing.find("(it comes with tessarin and needs the package libtest0)"), std::string::npos) << missing;
}

}  // namespace
}  // namespace tessarin
