// Exceptions of the picture machinery.
#pragma once

#include <stdexcept>

namespace tessarin {

// Error of the picture machinery; carries only a message.
class EVadareduError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// No memory for a picture's pixels: the message stays the machinery's own, the class lets a caller
// tell a shortage from other failures.
class EOutOfResources : public EVadareduError {
public:
    EOutOfResources() : EVadareduError("Out of resources") {}
};

// Silent abort: the UI ends the command without a message.
class EAbort : public std::runtime_error {
public:
    EAbort() : std::runtime_error("Operation aborted") {}
};

// Errors that mirror operating-system failures (file queries, temp folder).
class EOSError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tessarin
