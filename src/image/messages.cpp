/*
 * Wraps gettext for the tessarin domain: plain, plural and context lookups, switching to a
 * catalogue folder and language at run time, and a flag recording that a language was chosen, so
 * that English library details are left out of translated messages.
 */
#include "image/messages.h"

#include <libintl.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "image/string_format.h"

namespace tessarin {

namespace {
constexpr const char* kDomain = "tessarin";
std::atomic<bool> gTranslated{false};
}  // namespace

const char* _(const char* Text) { return dgettext(kDomain, Text); }

const char* _n(const char* One, const char* Many, unsigned long N) { return dngettext(kDomain, One, Many, N); }

const char* C_(const char* Context, const char* Text) {
    // gettext keeps a context as "context\004text"; untranslated, the text alone is meant.
    const std::string key = std::string(Context) + '\004' + Text;
    const char* found = dgettext(kDomain, key.c_str());
    // dgettext hands back the very pointer it was given when no translation exists, so comparing
    // pointers detects an untranslated context key.
    return found == key.c_str() ? Text : found;
}

bool SelectMessageLanguage(const std::string& Language, const std::string& Folder) {
    std::error_code ec;
    if (!std::filesystem::exists(Folder + "/" + Language + "/LC_MESSAGES/" + kDomain + ".mo", ec)) return false;
    // gettext reads LANGUAGE only when the messages locale is not "C"; C.UTF-8 is always there.
    const char* current = std::setlocale(LC_MESSAGES, nullptr);
    if (!current || !std::strcmp(current, "C") || !std::strcmp(current, "POSIX"))
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    setenv("LANGUAGE", Language.c_str(), 1);
    bindtextdomain(kDomain, Folder.c_str());
    bind_textdomain_codeset(kDomain, "UTF-8");
    gTranslated = true;
    return true;
}

std::string LibraryDetail(const std::string& Detail) {
    return Detail.empty() || gTranslated ? std::string() : " (" + Detail + ")";
}

std::string DecimalText(double Value, int Digits) {
    std::string text = Format("%.*g", Digits, Value);
    const size_t point = text.find('.');
    // Only the first point is replaced, and a result in exponent form without a point, such as
    // 1e+20, is left as it is; 0.5 with a comma separator becomes 0,5.
    if (point != std::string::npos) text.replace(point, 1, C_("decimal separator", "."));
    return text;
}

}  // namespace tessarin
