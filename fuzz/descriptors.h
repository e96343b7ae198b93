// The descriptor check of the fuzz targets: a request that leaves a file
// descriptor open is harmless in a CGI process that ends with it, but it is
// a leak all the same, and in a long-lived process (the fuzzer's) the
// descriptors run out.  Every target counts the descriptors its process
// holds before an input and aborts when it holds more after it.
#ifndef KORVADEX_FUZZ_DESCRIPTORS_H_
#define KORVADEX_FUZZ_DESCRIPTORS_H_

#include <cstddef>
#include <cstdint>

namespace descriptors {

// A target's check of one input, as libFuzzer calls it.
using InputRun = int (*)(const uint8_t* data, size_t size);

// The number of file descriptors the process holds now; aborts when it
// cannot be told.
int open_count();

// Aborts, after naming the descriptors on standard error, when the process
// holds more than |before| file descriptors.
void check_none_left(int before);

// Runs |run| on the input and checks that it left no descriptor open.
// What a target keeps for the whole process (its installation, its output
// sink) must be made before, or its first input is taken for a leak.
int run_checked(InputRun run, const uint8_t* data, size_t size);

}  // namespace descriptors

#endif  // KORVADEX_FUZZ_DESCRIPTORS_H_
