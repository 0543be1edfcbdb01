/*
 * Puts the quoted file name in front of a message unless the message already contains it, and
 * turns the exception in flight into an EVadareduError carrying that text.
 */
#include "formats/file_errors.h"

#include <exception>
#include <new>

#include "image/errors.h"
#include "image/messages.h"
#include "image/stream.h"

namespace tessarin {

std::string FileErrorText(const std::string& FileName, const std::string& Message) {
    const std::string quoted = "\"" + FileName + "\"";
    // The test looks for the quoted name, so a message that passes through RethrowNamingFile twice
    // gets the prefix only once.
    if (Message.find(quoted) != std::string::npos) return Message;
    return quoted + ": " + Message;
}

void RethrowNamingFile(const std::string& FileName) {
    try {
        throw;
    } catch (const EAbort&) {
        // Aborts keep their own type, so they stay silent.
        throw;
    } catch (const std::bad_alloc&) {
        throw EVadareduError(FileErrorText(FileName, _("not enough memory to read the picture")));
    } catch (const EReadError& e) {
        // A short read: the file ends before the data that its header or directory points to.
        const std::string what = e.what();
        throw EVadareduError(FileErrorText(
            FileName, what == _("Stream read error") ? _("the file ends before the data its header announces") : what));
    } catch (const std::exception& e) {
        // Any other std::exception keeps its own text; exceptions not derived from std::exception
        // match no handler and leave unchanged.
        throw EVadareduError(FileErrorText(FileName, e.what()));
    }
}

}  // namespace tessarin
