// Fuzz target: reading annotation strings. Every input must load or fail with an exception;
// a failed load leaves the marks alone, and what loads writes back to a string that reads
// again to the very same string.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "annotations/annotations_editor.h"
#include "formats/register_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static bool registered = (tessarin::RegisterCoreFormats(), true);
    (void)registered;
    tessarin::TAnnotationsEditor editor;
    editor.SetDisplayRect({0, 0, 640, 480});
    editor.AddLine().SetMarkRect({1, 2, 3, 4});
    const std::string before = editor.SaveToString();
    std::string saved;
    try {
        editor.LoadFromString(std::string(reinterpret_cast<const char*>(Data), Size));
        saved = editor.SaveToString();
    } catch (const std::exception&) {
        if (editor.SaveToString() != before) std::abort();
        return 0;
    }
    tessarin::TAnnotationsEditor again;
    again.SetDisplayRect({0, 0, 640, 480});
    again.LoadFromString(saved);
    if (again.SaveToString() != saved) std::abort();
    return 0;
}
