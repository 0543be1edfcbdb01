// jemalloc's settings, read when the first block is handed out. Transparent huge pages for its
// blocks: where the kernel gives them only on request, every big buffer of a codec (FreeImage's
// bitmaps, a decoder's rows, poppler's page) would otherwise cost a page fault per 4 KiB when it
// is first written.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "thp:always,metadata_thp:auto";
}
