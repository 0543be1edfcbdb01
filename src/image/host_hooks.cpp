/*
 * Holds the global hooks and settings through which the core reaches the UI; each call does
 * nothing while its hook is unset.
 */
#include "image/host_hooks.h"

#include <utility>

namespace tessarin {

namespace {
int gBusyDepth = 0;
std::function<void(bool)> gBusyHook;
uint16_t gScreenDpi = 96;
std::function<void()> gProcessMessagesHook;
}  // namespace

void BeginBusyCursor() {
    if (gBusyDepth++ == 0 && gBusyHook) gBusyHook(true);
}

void EndBusyCursor() {
    // The hook fires only on the outermost begin and end; an end at depth zero is ignored so the
    // count never goes negative.
    if (gBusyDepth == 0) return;
    if (--gBusyDepth == 0 && gBusyHook) gBusyHook(false);
}

int BusyCursorDepth() { return gBusyDepth; }
void SetBusyCursorHook(std::function<void(bool)> Hook) { gBusyHook = std::move(Hook); }

uint16_t ScreenDotsPerInch() { return gScreenDpi; }
void SetScreenDotsPerInch(uint16_t Dpi) { gScreenDpi = Dpi ? Dpi : 96; }

void ProcessMessages() {
    if (gProcessMessagesHook) gProcessMessagesHook();
}
void SetProcessMessagesHook(std::function<void()> Hook) { gProcessMessagesHook = std::move(Hook); }

}  // namespace tessarin
