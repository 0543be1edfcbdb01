// The core's texts for people: English message ids, translated through GNU gettext (domain
// "tessarin"). Without a selected language, as in the command line tool, they stay English.
#pragma once

#include <string>

namespace tessarin {

// The translation of Text in the selected language, Text itself when there is none.
const char* _(const char* Text) __attribute__((format_arg(1)));
// Marks Text for the catalogue where it is translated later through _ (tables of constants).
__attribute__((format_arg(1))) constexpr const char* N_(const char* Text) { return Text; }
// The singular or plural form for N in the selected language.
const char* _n(const char* One, const char* Many, unsigned long N) __attribute__((format_arg(2)));
// Like _, with a context telling apart texts that read the same in English.
const char* C_(const char* Context, const char* Text) __attribute__((format_arg(2)));

// Selects Language ("de") for the core's texts from the catalogues below Folder
// (Folder/<language>/LC_MESSAGES/tessarin.mo); false when the catalogue is not there.
bool SelectMessageLanguage(const std::string& Language, const std::string& Folder);

// " (Detail)": a library's own words, which are English, for a message of ours; added only while
// the messages are English, a translated message goes without them. Empty for an empty Detail.
std::string LibraryDetail(const std::string& Detail);

// Value as printf's "%.*g" writes it with Digits significant digits, with the selected language's
// decimal separator.
std::string DecimalText(double Value, int Digits = 6);

}  // namespace tessarin
