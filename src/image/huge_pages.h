// Transparent huge pages for the blocks the C library hands out. Where the kernel gives huge
// pages only on request, every big buffer of a codec (FreeImage's bitmaps, a decoder's rows,
// poppler's page) costs a page fault per 4 KiB when it is first written: a few hundred
// milliseconds for a 12-megapixel picture on a virtual machine. glibc asks for huge pages when
// its tunable says so, and it reads its tunables only when a program starts.
#pragma once

namespace tessarin {

// Starts the program again (same arguments, same environment plus the tunable) when the
// kernel gives huge pages on request and the tunable is not set yet. Returns when there is
// nothing to do or the restart fails; call it first thing in main.
void RestartWithHugePageMalloc(char** Argv);

}  // namespace tessarin
