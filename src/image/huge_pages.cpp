/*
 * Re-executes the running program with glibc's huge-page malloc tunable added to GLIBC_TUNABLES,
 * but only when the kernel grants huge pages on madvise request.
 */
#include "image/huge_pages.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace tessarin {

void RestartWithHugePageMalloc(char** Argv) {
    constexpr const char* kTunable = "glibc.malloc.hugetlb";
    const char* current = std::getenv("GLIBC_TUNABLES");
    // Set already, by the first start or by the user: never a second restart.
    if (current && std::strstr(current, kTunable)) return;
    std::string mode;
    std::getline(std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"), mode);
    if (mode.find("[madvise]") == std::string::npos) return;
    const std::string before = current ? current : "";
    // Appended after any existing tunables with ":" so those stay in force.
    const std::string value = (before.empty() ? "" : before + ":") + kTunable + "=1";
    if (::setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
    ::execv("/proc/self/exe", Argv);
    // execv returns only on failure; the environment is then put back as it was.
    if (current) ::setenv("GLIBC_TUNABLES", before.c_str(), 1);
    else ::unsetenv("GLIBC_TUNABLES");
}

}  // namespace tessarin
