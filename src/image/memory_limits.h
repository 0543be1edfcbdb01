// What memory a picture operation may take: checked before it asks for gigabytes, so that it
// fails with a message in words instead of pushing the machine into swap or ending the program.
#pragma once

#include <cstdint>
#include <string>

namespace tessarin {

// Raises EVadareduError when Bytes of memory for a picture of Width x Height pixels cannot be had:
// more than the memory the system has available now. What names the picture or the part of a
// file the memory is for, e.g. "the header" or "the result"; by default the header.
void CheckMemoryAvailable(int64_t Width, int64_t Height, uint64_t Bytes, const std::string& What = {});

// The memory available now without swapping (MemAvailable of /proc/meminfo), within the
// process's own limits: its address space (ulimit -v) and its control group's memory.max.
uint64_t AvailableMemory();

// 1234567 -> "1,234,567": sizes in messages are read by people.
std::string GroupedNumber(uint64_t Value);

}  // namespace tessarin
