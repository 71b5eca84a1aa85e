// Kept-file targets: the reader's report names lines in plain UTF-8, and a
// file the loader reads (even one it refuses) is left as it was.
#pragma once

#include "confine/run_folder.hpp"
#include "core/dropped.hpp"
#include "fuzz/support/check.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>

namespace fuzz {

inline void check_report(const brimtal::dropped::Dropped& dropped)
{
    for (const std::string& message : dropped.messages())
        FUZZ_CHECK(valid_utf8(message), "a load report message is not UTF-8");
}

// The scratch folders' names: brimtal-fuzz-XXXXXX.
inline constexpr std::string_view SCRATCH_PREFIX = "brimtal-fuzz-";

// A private folder for the file checks, made once a run: in memory
// (/dev/shm) unless TMPDIR names another place, since the kept files are
// synced to disk as they are replaced and a disk's sync costs far more
// than the rest of an input. It goes at a normal end; a run that ends on
// a failure, a signal or a time limit leaves it, and the next run removes
// it (the run holds a lock in it while it lives).
inline const std::filesystem::path& scratch_folder()
{
    static confine::run_folder::Held held;
    static const std::filesystem::path folder = [] {
        std::error_code e;
        const std::filesystem::path base = std::getenv("TMPDIR") == nullptr
                && std::filesystem::is_directory("/dev/shm", e) && ::access("/dev/shm", W_OK | X_OK) == 0
            ? std::filesystem::path("/dev/shm")
            : std::filesystem::temp_directory_path();
        (void)confine::run_folder::remove_abandoned(base.native(), SCRATCH_PREFIX);
        auto made = confine::run_folder::make(base.native(), SCRATCH_PREFIX);
        FUZZ_CHECK(made.has_value(), "no scratch folder");
        held = std::move(*made);
        std::atexit([] { confine::run_folder::remove(held); });
        return std::filesystem::path(held.path);
    }();
    return folder;
}

// One input in 32 (picked by its bytes) also goes through the file: it is
// written as the kept file, loaded, and must still be there unchanged.
[[nodiscard]] inline bool through_the_file(std::string_view text)
{
    std::uint32_t hash = 2166136261U;
    for (char c : text)
        hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619U;
    return hash % 32 == 0;
}

inline void write_whole(const std::filesystem::path& path, std::string_view text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    FUZZ_CHECK(out.good(), "the kept file could not be written");
}

[[nodiscard]] inline std::string read_whole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Writes the text as folder/name, runs the load and checks the file after.
template <typename Load> void check_load_keeps_file(std::string_view name, std::string_view text, Load&& load)
{
    const std::filesystem::path path = scratch_folder() / name;
    write_whole(path, text);
    load(scratch_folder());
    FUZZ_CHECK(read_whole(path) == text, "loading changed the kept file");
    std::error_code e;
    std::filesystem::remove(path, e);
}

} // namespace fuzz
