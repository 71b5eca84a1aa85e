// The decoder's whole path set beside libzvbi's: the recordings both are run
// on, in the two forms libzvbi reads (bare T42 packets, a PES stream of
// teletext data units), made from the shared test data, and a program run as
// a whole process with what the kernel counted of it.
#pragma once

#include "brimtal_core/ecc.hpp"
#include "brimtal_core/packet/header.hpp"
#include "brimtal_formats/detect/automatic.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace decoder::testing {

// The page number of a header that only ends the page before it.
constexpr std::uint8_t TIME_FILLING_PAGE = 0xFF;

inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A whole service sent once round: every sub-page of the page files in
// `folder` (read in name order) as the page encoder sends it, each followed
// by a time-filling header of its magazine, which ends the page at once
// rather than with the next page of the magazine (a decoder that waits for
// another page number would otherwise see only the last sub-page of a
// carousel sent back to back). Empty when the folder holds no pages.
inline std::vector<std::uint8_t> service_once_round(const std::filesystem::path& folder)
{
    namespace packet = brimtal_core::packet;
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".tti") files.push_back(entry.path());
    std::ranges::sort(files);

    std::vector<std::uint8_t> bytes;
    std::optional<std::uint8_t> open_magazine;
    const auto append = [&](const packet::Packet& p) { bytes.insert(bytes.end(), p.bytes.begin(), p.bytes.end()); };
    const auto end_page = [&] {
        if (!open_magazine) return;
        std::array<std::uint8_t, packet::HEADER_TEXT_BYTES> text {};
        text.fill(' ');
        append(packet::header::encode::header(*open_magazine, TIME_FILLING_PAGE, 0, 0, text));
        open_magazine.reset();
    };
    for (const auto& file : files) {
        brimtal_formats::detect::automatic::AutoReader reader({ .encode_pages = true });
        const auto sink = [&](const brimtal_formats::item::Item& item) {
            const auto* sent = std::get_if<brimtal_formats::item::Item::Packet>(&item.value);
            if (sent == nullptr) return;
            const std::uint8_t low = brimtal_core::ecc::HAMMING84_TABLE[sent->packet.bytes[0]].nibble;
            const std::uint8_t high = brimtal_core::ecc::HAMMING84_TABLE[sent->packet.bytes[1]].nibble;
            if ((low >> 3 | high << 1) == packet::HEADER_PACKET) {
                end_page();
                open_magazine = static_cast<std::uint8_t>(low & 7);
            }
            append(sent->packet);
        };
        reader.feed(file_bytes(file), sink);
        reader.finish(sink);
    }
    end_page();
    return bytes;
}

// Every byte with its bits in the opposite order, whole packets only.
inline std::vector<std::uint8_t> bits_reversed_packets(std::vector<std::uint8_t> bytes)
{
    bytes.resize(bytes.size() / brimtal_core::packet::PACKET_BYTES * brimtal_core::packet::PACKET_BYTES);
    for (std::uint8_t& byte : bytes) {
        std::uint8_t reversed = 0;
        for (int bit = 0; bit < 8; ++bit)
            reversed = static_cast<std::uint8_t>(reversed << 1 | (byte >> bit & 1));
        byte = reversed;
    }
    return bytes;
}

// One recording of the comparison: its name, the shared test data it is made
// from (relative to the test-data folder) and how libzvbi reads it.
struct ComparedSource {
    std::string_view name;
    std::string_view source;
};

// The Teefax folder's pages as a whole service, the page editor's
// examples sent by an independent inserter (there bit-reversed, here
// plain), and the French capture's teletext PES stream.
constexpr std::array COMPARED_SOURCES {
    ComparedSource { "teefax", "tti/teefax-mirror" },
    ComparedSource { "qtm", "t42/vbit2-qtm-examples-10s-bitreversed.t42" },
    ComparedSource { "arte", "pes/tsduck-test012-arte-fr.pes" },
};

// Writes the recording `source` makes into `folder` as a file both programs
// read; gives its path, or nothing when the shared data is missing.
inline std::optional<std::filesystem::path> write_compared_recording(
    const ComparedSource& source, const std::filesystem::path& testdata, const std::filesystem::path& folder)
{
    const std::filesystem::path from = testdata / source.source;
    std::error_code error;
    if (!std::filesystem::exists(from, error)) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::string extension;
    if (source.name == "teefax") {
        bytes = service_once_round(from);
        extension = ".t42";
    } else if (source.name == "qtm") {
        bytes = bits_reversed_packets(file_bytes(from));
        extension = ".t42";
    } else {
        bytes = file_bytes(from);
        extension = ".pes";
    }
    if (bytes.empty()) return std::nullopt;
    const std::filesystem::path path = folder / (std::string(source.name) + extension);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) return std::nullopt;
    return path;
}

// A program run to its end as a process of its own.
struct WholeRun {
    int status = -1;         // the exit status, or -1 when it did not exit
    std::string output;      // its standard output and error together
    double wall_ms = 0;      // from its start to its reaping
    double cpu_ms = 0;       // user and system time
    double peak_mib = 0;     // ru_maxrss: no less than this process's size as it started the program
};

// Runs `argv` (the program's path first), waits for it with wait4 and
// gives what it printed and what the kernel counted of it.
inline WholeRun run_whole(const std::vector<std::string>& argv)
{
    WholeRun run;
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
    std::vector<std::string> copies = argv;
    std::vector<char*> pointers;
    for (std::string& argument : copies)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    if (spawned != 0) {
        ::close(pipe_ends[0]);
        run.output = std::string("cannot start ") + argv[0];
        return run;
    }
    std::array<char, 4096> buffer {};
    for (;;) {
        const ssize_t got = ::read(pipe_ends[0], buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        run.output.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
    run.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0; };
    run.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
    run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB on Linux
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The whole number that stands right after `before` in `text` (or right
// before `after` when `before` is empty), or nothing.
inline std::optional<std::size_t> number_at(std::string_view text, std::string_view before, std::string_view after = {})
{
    std::size_t at = 0;
    if (!before.empty()) {
        at = text.find(before);
        if (at == text.npos) return std::nullopt;
        at += before.size();
    } else {
        const std::size_t end = text.find(after);
        if (end == text.npos) return std::nullopt;
        at = end;
        while (at > 0 && text[at - 1] >= '0' && text[at - 1] <= '9')
            --at;
    }
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (error != std::errc {}) return std::nullopt;
    return value;
}

// The decimal number that stands right after `before` in `text`, or nothing.
inline std::optional<double> decimal_at(std::string_view text, std::string_view before)
{
    const std::size_t at = text.find(before);
    if (at == text.npos) return std::nullopt;
    double value = 0;
    const char* first = text.data() + at + before.size();
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (error != std::errc {} || end == first) return std::nullopt;
    return value;
}

// The peak resident memory of its own program that each tool printed, in MiB.
inline std::optional<double> decoder_peak_mib(std::string_view output)
{
    return decimal_at(output, "peak memory ");
}
inline std::optional<double> zvbi_peak_mib(std::string_view output)
{
    return decimal_at(output, "peak resident ");
}

// The pages 100 to 899 decoder_recording stored, from what it printed
// (libzvbi tells only of those).
inline std::optional<std::size_t> decoder_pages(std::string_view output)
{
    return number_at(output, "stored pages 100 to 899 ");
}

// The pages zvbi_recording kept, from what it printed.
inline std::optional<std::size_t> zvbi_pages(std::string_view output)
{
    return number_at(output, {}, " pages kept");
}

// The pages zvbi_recording drew, from what it printed.
inline std::optional<std::size_t> zvbi_drawn(std::string_view output)
{
    return number_at(output, " pages kept, ");
}

} // namespace decoder::testing
