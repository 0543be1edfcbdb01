#include "image/lazy_library.h"

#include <gtest/gtest.h>

#include <string>

#include "image/errors.h"

namespace tessarin {
namespace {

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
    const auto cosine = math.Function<double (*)(double)>("cos");
    EXPECT_TRUE(math.Loaded());
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(Failure(math, "no_such_function"), "Cannot load libm.so.6: it has no function no_such_function");

    // What is not installed is named, with the package to install.
    TLazyLibrary missing("libtessarin-missing.so", "libmissing0", TLazyLibrary::plOwnModule);
    const std::string first = Failure(missing, "anything");
    EXPECT_EQ(first.rfind("Cannot load libtessarin-missing.so: ", 0), 0u) << first;
    EXPECT_NE(first.find("(it comes with tessarin and needs the package libmissing0)"), std::string::npos) << first;
    TLazyLibrary library("libmissing.so.0", "libmissing0");
    EXPECT_NE(Failure(library, "anything").find("(install the package libmissing0)"), std::string::npos);
    EXPECT_EQ(Failure(missing, "anything"), first);  // the same answer, without a second attempt
    EXPECT_FALSE(missing.Loaded());
}

}  // namespace
}  // namespace tessarin
