// jemalloc's settings, read when the first block is handed out. Transparent huge pages for its
// blocks: where the kernel gives them only on request, every big buffer of a codec (FreeImage's
// bitmaps, a decoder's rows, poppler's page) would otherwise cost a page fault per 4 KiB when it
// is first written. No thread caches: a scanner backend ends its reader thread with a cancel, and
// jemalloc's clean-up of that thread's cache then crashed the program now and then (a jammed
// feeder, one scan in twelve); the batch and picture runs measured the same without them.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "thp:always,metadata_thp:auto,tcache:false";
}
