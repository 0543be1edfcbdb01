// What the core asks of the program around it: the busy cursor, the screen resolution and letting
// pending window messages run. The UI installs the hooks; without them the core runs headless.
#pragma once

#include <cstdint>
#include <functional>

namespace tessarin {

// Nesting hourglass cursor; the UI installs the hook that actually changes the cursor.
void BeginBusyCursor();
void EndBusyCursor();
int BusyCursorDepth();
void SetBusyCursorHook(std::function<void(bool Busy)> Hook);

class TBusyCursor {
public:
    TBusyCursor() { BeginBusyCursor(); }
    ~TBusyCursor() { EndBusyCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// Screen resolution used where a picture has none (0 dpi); the UI sets it from the screen.
uint16_t ScreenDotsPerInch();
void SetScreenDotsPerInch(uint16_t Dpi);

// A hook the UI sets so that long core operations can let pending window messages run.
void ProcessMessages();
void SetProcessMessagesHook(std::function<void()> Hook);

}  // namespace tessarin
