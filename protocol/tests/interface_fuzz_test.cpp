#include "protocol/interface/to_interface.hpp"

#include "interface_panel_samples.hpp"
#include "interface_support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace protocol::interface::to_interface {
namespace interface_fuzz_test {
namespace {

using namespace interface_test;

// Mutated messages of every panel kind, and random kinds with random
// payloads, read as the interface reads them. Nothing may crash or read
// outside the payload (run under AddressSanitizer), and whatever the reader
// accepts the writer takes again.
TEST(ToInterfaceFuzz, MutatedMessagesAreReadOrRefusedCleanly)
{
    const char* env = std::getenv("BRIMTAL_FUZZ_ITERATIONS");
    const long iterations = env ? std::atol(env) : 20000;
    const auto seed = std::random_device {}();
    std::printf("ToInterfaceFuzz seed %u, %ld iterations\n", seed, iterations);
    std::mt19937 rng(seed);

    std::vector<Bytes> seeds;
    for (const ToInterface& message : panel_samples()) {
        wire::Payload payload;
        ASSERT_TRUE(write_body(payload, message));
        seeds.push_back(framed(kind_of(message), payload.bytes));
    }
    const std::uint8_t kinds[] = { 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 40, 41, 42, 43, 44, 46, 47, 49, 50, 51,
        52, 53, 54, 55, 56, 57, 58, 59, 78, 94, 120 };

    std::size_t accepted = 0;
    for (long i = 0; i < iterations; ++i) {
        Bytes bytes;
        if (rng() % 8 == 0) {
            Bytes payload(rng() % 64);
            for (std::uint8_t& b : payload) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : rng() % 3);
            bytes = framed(kinds[rng() % std::size(kinds)], payload);
        } else {
            bytes = seeds[rng() % seeds.size()];
            const int edits = 1 + int(rng() % 4);
            for (int e = 0; e < edits && bytes.size() > 5; ++e) {
                const std::size_t at = 5 + rng() % (bytes.size() - 5);
                switch (rng() % 4) {
                case 0: bytes[at] = static_cast<std::uint8_t>(rng()); break;
                case 1: bytes[at] ^= static_cast<std::uint8_t>(1U << (rng() % 8)); break;
                case 2: bytes.resize(at); break;
                case 3: bytes.insert(bytes.begin() + long(at), static_cast<std::uint8_t>(rng() % 3)); break;
                }
            }
            // Keep the declared length honest half of the time, so that the
            // fields themselves are reached.
            if (rng() % 2 == 0 && bytes.size() >= 5) {
                const Bytes payload(bytes.begin() + 5, bytes.end());
                bytes = framed(bytes[0], payload);
            }
        }
        io::MemorySource source(bytes);
        const auto read = read_from_core(source);
        if (!read || !*read) continue;
        ++accepted;
        io::MemorySink sink;
        const auto again = write_to_interface(sink, **read);
        ASSERT_TRUE(again) << "kind " << int(bytes[0]) << ": " << again.error().display();
    }
    std::printf("%zu of %ld accepted\n", accepted, iterations);
}

} // namespace

} // namespace interface_fuzz_test
} // namespace protocol::interface::to_interface
