// A target with undefined behaviour on purpose, for the fuzz set-up's own
// test: an input that starts with "UB" makes a signed addition overflow,
// which UndefinedBehaviorSanitizer reports. The run must stop there and
// keep the input.
#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || data[0] != 'U' || data[1] != 'B') return 0;
    volatile int largest = INT_MAX;
    const int sum = largest + static_cast<int>(size);
    return sum == 0 ? 1 : 0;
}
