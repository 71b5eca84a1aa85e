// The resource limits of each role: address space, open descriptors, no
// core files (a core file would hold what the process read), and for the
// decoder a lower scheduling priority that it cannot raise again.
#pragma once

#include "confine/error.hpp"
#include "confine/sandbox/plan.hpp"

#include <cstdint>
#include <expected>

namespace confine::sandbox::limits {

inline constexpr std::uint64_t MIB = 1ULL << 20;
inline constexpr std::uint64_t GIB = 1ULL << 30;

// What every program of the browser maps before it does any work of its
// own: its code and the shared libraries it loads (the interface, with
// SDL, Cairo, HarfBuzz, FreeType, ICU and its fonts, is the largest at
// about 100 MiB; a decoder maps about 30 MiB).
inline constexpr std::uint64_t PROGRAM_ROOM = 160 * MIB;
// Each thread's stack, reserved whole at its start.
inline constexpr std::uint64_t THREAD_STACK = 8 * MIB;
// The C library gives a thread that allocates beside the main one an
// allocation arena of its own, reserved whole: 64 MiB of address space each.
// To align a new one it reserves twice that for a moment and gives the rest
// back, so one arena's worth more must fit while it does.
inline constexpr std::uint64_t ALLOCATION_ARENA = 64 * MIB;
inline constexpr std::uint64_t ARENA_ALIGNING = ALLOCATION_ARENA;

// The decoder's page store at its largest: the store sizes the core asks
// for double from 256 up to this many pages, and a page slot takes at most
// DECODER_STORE_PAGE_BYTES (the decoder checks both at compile time). The
// store is mapped in whole 2 MiB pages.
inline constexpr std::uint64_t DECODER_STORE_PAGES = 4'096;
inline constexpr std::uint64_t DECODER_STORE_PAGE_BYTES = 2'816;
inline constexpr std::uint64_t DECODER_STORE_BYTES
    = (DECODER_STORE_PAGES * DECODER_STORE_PAGE_BYTES + 2 * MIB - 1) / (2 * MIB) * (2 * MIB);
// What the core may have sent the decoder and the decoder not yet read:
// its reader thread takes the core's messages at once and queues them for
// the main loop, so that in the worst case a whole local source (at most
// 64 MiB and 64 KiB) and a kept stream of a channel woken from sleep
// (8 MiB) wait there together.
inline constexpr std::uint64_t DECODER_INPUT_BACKLOG = 64 * MIB + 64 * 1024 + 8 * MIB;
// Everything else the decoder keeps, each bounded by the page numbers or
// the messages' sizes: the sound store (4 MB), the enhancement store, the
// pinned pages, link and contents lists of at most 2,048 pages, a whole
// page file of 256 KiB as it is read, and a page image being drawn.
inline constexpr std::uint64_t DECODER_WORKING_SET = 48 * MIB;
// Its main thread and the one that reads its input: two stacks and one
// further arena. (A decoder with the smallest store, reading a page file,
// was seen to reach 181 MiB of address space, most of it the program's
// room, the stacks and an arena being aligned.)
inline constexpr std::uint64_t DECODER_THREADS = 2;
inline constexpr std::uint64_t DECODER_ADDRESS_SPACE = PROGRAM_ROOM + DECODER_THREADS * THREAD_STACK
    + (DECODER_THREADS - 1) * ALLOCATION_ARENA + ARENA_ALIGNING + DECODER_STORE_BYTES + DECODER_INPUT_BACKLOG
    + DECODER_WORKING_SET;
static_assert(DECODER_ADDRESS_SPACE / MIB == 436);

// The sound helper: the sound store of each channel it mixes for and the
// mixer's buffers stay within 64 MiB. It links no sound library, nor any
// other that starts threads: its threads are its own, six at most (its
// main loop, the reader of the core's messages, the watcher of active
// sources, the writer of the mix to the player, the reader of the player's
// answers and, when tracing, the reporter of peaks), each with its stack
// and arena. The limit counts sixteen, room to spare.
inline constexpr std::uint64_t SOUND_THREADS = 16;
inline constexpr std::uint64_t SOUND_ADDRESS_SPACE
    = PROGRAM_ROOM + SOUND_THREADS * (THREAD_STACK + ALLOCATION_ARENA) + ARENA_ALIGNING + 64 * MIB;

// The network helpers (fetcher, phone keyboard, updater): a fetcher holds
// at most a local source's size of one download (64 MiB and 64 KiB) with
// the connection's buffers; the updater an update of at most 256 MiB while
// it checks it. Their threads (at most 32 in use: a reader, a writer, the
// name lookups) each have a stack and an arena.
inline constexpr std::uint64_t NETWORK_THREADS = 32;
inline constexpr std::uint64_t NETWORK_ADDRESS_SPACE
    = PROGRAM_ROOM + NETWORK_THREADS * (THREAD_STACK + ALLOCATION_ARENA) + ARENA_ALIGNING + 256 * MIB + 128 * MIB;

// The interface: its windows' pixels, each window at most the size of an
// 8K screen (7,680 x 4,320, 4 bytes a pixel, 127 MiB), drawn into and
// presented from two such surfaces, with a page image cache and the fonts'
// glyph caches; the graphics libraries' threads (at most 32).
inline constexpr std::uint64_t INTERFACE_THREADS = 32;
inline constexpr std::uint64_t INTERFACE_ADDRESS_SPACE
    = PROGRAM_ROOM + INTERFACE_THREADS * (THREAD_STACK + ALLOCATION_ARENA) + ARENA_ALIGNING + 4 * GIB;

// The trusted core: its main thread, the one that waits for an ending
// signal, and a reader and a writer thread for each helper it may have
// running (at most 512, the broker's limit), each with its stack; the C
// library makes at most eight arenas for each processor (64 on a machine
// of 8); and the local sources of its tabs (each at most 64 MiB and
// 64 KiB, 40 of them) with their page images and the stores it keeps.
inline constexpr std::uint64_t CORE_THREADS = 2 + 2 * 512;
inline constexpr std::uint64_t CORE_ARENAS = 64;
inline constexpr std::uint64_t CORE_ADDRESS_SPACE
    = PROGRAM_ROOM + CORE_THREADS * THREAD_STACK + CORE_ARENAS * ALLOCATION_ARENA + ARENA_ALIGNING + 3 * GIB;

// The decoder runs this much nicer than the window, so that a decoder busy
// on every processor leaves the window its time to draw; it cannot lower it
// again (its nice limit is 0, and it has no capability).
inline constexpr int DECODER_NICE = 10;

struct Limits {
    std::uint64_t address_space; // bytes
    std::uint64_t open_files;
    int nice = 0; // added to the runner's own
};

// The role's limits.
[[nodiscard]] Limits of(plan::Calls calls);

// Lowers this process's soft and hard limits to the role's (never raises
// them); the core-file limit becomes 0, and so do the limits on raising
// the scheduling priority (nice and real-time); then makes the process the
// role's nice amount nicer. A sanitizer build keeps its address space
// unlimited: its shadow memory is reserved, not used.
[[nodiscard]] std::expected<void, error::Error> apply(plan::Calls calls);

} // namespace confine::sandbox::limits
