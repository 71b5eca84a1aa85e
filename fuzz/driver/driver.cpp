// A standalone runner for the fuzz targets, for compilers without libFuzzer
// (g++). It runs every file of the seed folders given, then mutated and
// random inputs made from them by a seeded generator, and stops after a
// number of inputs or seconds:
//
//     fuzz_NAME [--cut BYTES] FOLDER_OR_FILE...
//
//     BRIMTAL_FUZZ_ITERATIONS  mutated inputs after the seeds (default 2000)
//     BRIMTAL_FUZZ_SECONDS     stop after this many seconds instead (0: no limit)
//     BRIMTAL_FUZZ_SEED        the generator's seed (default: a random one)
//     BRIMTAL_FUZZ_MAX_BYTES   longest input made (default 4096)
//     BRIMTAL_FUZZ_CRASH_DIR   where a failing input is written (default .)
//
// Each seed file longer than --cut bytes is cut to its first --cut bytes (so
// a whole recording can be named). The seed is printed first; the same seed
// over the same files repeats the same inputs. When a target fails (a
// sanitizer report, an assertion, a signal) the input is written to
// crash-SEED-INPUT in the crash folder, and `fuzz_NAME that-file` replays it.
// SIGINT or SIGTERM ends the run after the input being run, with its count
// printed as at a normal end.
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
// g++ links UndefinedBehaviorSanitizer as a library of its own, whose report
// ends the process through its own exit, past AddressSanitizer's death
// callback: ending with abort() instead lets the signal handler keep the
// input. UBSAN_OPTIONS may still say otherwise.
extern "C" const char* __ubsan_default_options()
{
    return "abort_on_error=1:print_stacktrace=1";
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

using Bytes = std::vector<std::uint8_t>;

// The input being run, for the failure handlers.
const Bytes* g_current = nullptr;
char g_crash_path[4096] = "";

void write_current_input()
{
    if (!g_current || g_crash_path[0] == 0) return;
    const int fd = ::open(g_crash_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < g_current->size()) {
        const ssize_t n = ::write(fd, g_current->data() + done, g_current->size() - done);
        if (n <= 0) break;
        done += std::size_t(n);
    }
    ::close(fd);
    static const char said[] = "fuzz: the failing input is in ";
    [[maybe_unused]] auto a = ::write(2, said, sizeof said - 1);
    [[maybe_unused]] auto b = ::write(2, g_crash_path, std::strlen(g_crash_path));
    [[maybe_unused]] auto c = ::write(2, "\n", 1);
}

volatile std::sig_atomic_t g_stop = 0;

void on_stop(int)
{
    g_stop = 1;
}

void on_signal(int signal_number)
{
    write_current_input();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

std::uint64_t env_number(const char* name, std::uint64_t fallback)
{
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    return std::strtoull(text, nullptr, 10);
}

Bytes read_file(const std::filesystem::path& path, std::size_t cut)
{
    std::ifstream in(path, std::ios::binary);
    Bytes bytes;
    std::array<char, 65536> block {};
    while (bytes.size() < cut && in.read(block.data(), block.size()).gcount() > 0)
        bytes.insert(bytes.end(), block.begin(), block.begin() + in.gcount());
    if (bytes.size() > cut) bytes.resize(cut);
    return bytes;
}

// Values that often sit on a reader's edges.
constexpr std::array<std::uint8_t, 12> INTERESTING { 0x00, 0x01, 0x7F, 0x80, 0xFF, 0x0A, 0x0D, 0x1B, 0x2C,
    0x20, 0x47, 0xFE };

class Mutator {
public:
    Mutator(std::uint64_t seed, std::size_t max_bytes)
        : m_rng(seed)
        , m_max(max_bytes)
    {
    }

    std::size_t below(std::size_t n) { return n == 0 ? 0 : std::size_t(m_rng() % n); }

    Bytes random_input()
    {
        Bytes bytes(below(std::min<std::size_t>(m_max, 512) + 1));
        const bool printable = below(2) == 0;
        for (std::uint8_t& b : bytes)
            b = printable ? std::uint8_t(below(4) == 0 ? 0x0A : 0x20 + below(0x5F)) : std::uint8_t(m_rng());
        return bytes;
    }

    void mutate(Bytes& bytes, const std::vector<Bytes>& seeds)
    {
        const std::size_t edits = 1 + below(below(2) == 0 ? 4 : 16);
        for (std::size_t e = 0; e < edits; ++e)
            edit(bytes, seeds);
        if (bytes.size() > m_max) bytes.resize(m_max);
    }

private:
    void edit(Bytes& bytes, const std::vector<Bytes>& seeds)
    {
        const std::size_t at = below(bytes.size() + 1);
        switch (below(10)) {
        case 0: // flip a bit
            if (!bytes.empty()) bytes[below(bytes.size())] ^= std::uint8_t(1U << below(8));
            break;
        case 1: // a random byte
            if (!bytes.empty()) bytes[below(bytes.size())] = std::uint8_t(m_rng());
            break;
        case 2: // an interesting byte
            if (!bytes.empty()) bytes[below(bytes.size())] = INTERESTING[below(INTERESTING.size())];
            break;
        case 3: // insert bytes
            bytes.insert(bytes.begin() + long(at), 1 + below(8), std::uint8_t(m_rng()));
            break;
        case 4: // erase a run
            if (at < bytes.size())
                bytes.erase(bytes.begin() + long(at),
                    bytes.begin() + long(std::min(bytes.size(), at + 1 + below(32))));
            break;
        case 5: // cut the end
            bytes.resize(at);
            break;
        case 6: { // copy a run within the input
            if (bytes.empty()) break;
            const std::size_t from = below(bytes.size());
            const std::size_t length = 1 + below(std::min<std::size_t>(64, bytes.size() - from));
            const Bytes run(bytes.begin() + long(from), bytes.begin() + long(from + length));
            bytes.insert(bytes.begin() + long(at), run.begin(), run.end());
            break;
        }
        case 7: { // splice in a run of another seed
            if (seeds.empty()) break;
            const Bytes& other = seeds[below(seeds.size())];
            if (other.empty()) break;
            const std::size_t from = below(other.size());
            const std::size_t length = 1 + below(std::min<std::size_t>(256, other.size() - from));
            bytes.insert(
                bytes.begin() + long(at), other.begin() + long(from), other.begin() + long(from + length));
            break;
        }
        case 8: // a digit or a comma (the page files and kept files are text)
            if (!bytes.empty()) bytes[below(bytes.size())] = "0123456789,-\t \n"[below(15)];
            break;
        case 9: { // a 16- or 32-bit edge value
            if (bytes.size() < 4) break;
            const std::size_t place = below(bytes.size() - 3);
            const std::uint32_t values[] = { 0, 0xFFFFFFFFU, 0x7FFFFFFFU, 0x80000000U, 0xFFFFU, 0x10000U };
            const std::uint32_t value = values[below(std::size(values))];
            std::memcpy(bytes.data() + place, &value, below(2) == 0 ? 2 : 4);
            break;
        }
        }
    }

    std::mt19937_64 m_rng;
    std::size_t m_max;
};

void run_one(const Bytes& input)
{
    g_current = &input;
    LLVMFuzzerTestOneInput(input.data(), input.size());
    g_current = nullptr;
}

} // namespace

int main(int argc, char** argv)
{
#if !defined(__SANITIZE_ADDRESS__)
    // glibc raises its mmap threshold to the largest block freed and trims
    // the heap's top after each input, so a target that makes its stores
    // afresh for every input (4 MB sound stores, 240 KB frame stores) has
    // them zeroed and faulted in again each time: most of an input's time.
    // Fixed thresholds keep freed blocks in the heap for the next input.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
#endif
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    std::size_t cut = 65536;
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--cut" && i + 1 < argc) {
            cut = std::size_t(std::strtoull(argv[++i], nullptr, 10));
            continue;
        }
        paths.emplace_back(argument);
    }

    const std::uint64_t seed = env_number("BRIMTAL_FUZZ_SEED", std::random_device {}());
    const std::uint64_t iterations = env_number("BRIMTAL_FUZZ_ITERATIONS", 2000);
    const std::uint64_t seconds = env_number("BRIMTAL_FUZZ_SECONDS", 0);
    const std::size_t max_bytes = env_number("BRIMTAL_FUZZ_MAX_BYTES", 4096);
    const char* crash_dir = std::getenv("BRIMTAL_FUZZ_CRASH_DIR");
    const std::string name = std::filesystem::path(argv[0]).filename().string();

    for (int signal_number : { SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL })
        std::signal(signal_number, on_signal);
    std::signal(SIGINT, on_stop);
    std::signal(SIGTERM, on_stop);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(write_current_input);
#endif

    std::vector<Bytes> seeds;
    for (const std::filesystem::path& path : paths) {
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& file : files)
                seeds.push_back(read_file(file, cut));
        } else if (std::filesystem::is_regular_file(path, error)) {
            seeds.push_back(read_file(path, cut));
        } else {
            std::fprintf(stderr, "%s: no seed file or folder %s\n", name.c_str(), path.string().c_str());
            return 1;
        }
    }
    std::printf("%s: seed %llu (BRIMTAL_FUZZ_SEED replays it), %zu seed inputs\n", name.c_str(),
        static_cast<unsigned long long>(seed), seeds.size());
    std::fflush(stdout);

    std::uint64_t executed = 0;
    const auto started = std::chrono::steady_clock::now();
    const auto place_crash = [&](std::uint64_t index) {
        std::snprintf(g_crash_path, sizeof g_crash_path, "%s/crash-%s-%llu-%llu", crash_dir ? crash_dir : ".",
            name.c_str(), static_cast<unsigned long long>(seed), static_cast<unsigned long long>(index));
    };
    for (const Bytes& input : seeds) {
        place_crash(executed);
        run_one(input);
        ++executed;
    }

    Mutator mutator(seed, max_bytes);
    const bool timed = seconds > 0;
    for (std::uint64_t i = 0; (timed || i < iterations) && !g_stop; ++i) {
        if (timed && i % 64 == 0
            && std::chrono::steady_clock::now() - started >= std::chrono::seconds(seconds))
            break;
        Bytes input = seeds.empty() || mutator.below(16) == 0 ? mutator.random_input()
                                                              : seeds[mutator.below(seeds.size())];
        mutator.mutate(input, seeds);
        place_crash(executed);
        run_one(input);
        ++executed;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s: %llu inputs in %.1f s (%.0f a second), no failure%s\n", name.c_str(),
        static_cast<unsigned long long>(executed), elapsed, elapsed > 0 ? double(executed) / elapsed : 0.0,
        g_stop ? " (stopped)" : "");
    return 0;
}
