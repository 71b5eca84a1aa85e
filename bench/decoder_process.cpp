// brimtal-decoder as the core meets it: from starting the process to its
// first message, and to the first frame of a page (a page file sent whole,
// and a transport stream sent in chunks). Needs the program built (the
// `programs` target) beside this benchmark's build folder.
#include "protocol/decoder/from_decoder.hpp"
#include "protocol/decoder/to_decoder.hpp"
#include "protocol/io.hpp"

#include <benchmark/benchmark.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Times a real decoder process from spawn to a chosen message, over pipes on its standard input
// and output. Each benchmark serialises its whole input beforehand and passes it to measure(),
// which finds the program and calls run_once() in each turn. There a thread writes the input while
// the calling thread reads messages, so neither pipe can fill up and block both sides. A turn also
// covers stopping the process and waiting for it.
extern char** environ;

namespace {

namespace to = protocol::decoder::to;
namespace from = protocol::decoder::from;

std::string program()
{
    // Goes two levels up from the running benchmark: for /b/bench/x the build folder is /b, and
    // /b/bin is tried before /b/decoder. An empty result tells measure() that the program was not
    // found.
    const auto build = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
    for (const auto& candidate : { build / "bin" / "brimtal-decoder", build / "decoder" / "brimtal-decoder" })
        if (std::filesystem::exists(candidate)) return candidate.native();
    return {};
}

std::vector<std::uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

std::vector<std::uint8_t> bytes_of(const std::vector<protocol::decoder::ToDecoder>& messages)
{
    protocol::io::MemorySink sink;
    for (const auto& m : messages) (void)protocol::decoder::write_to_decoder(sink, m);
    // The move is needed to avoid a copy, because a member of a local object is not moved
    // implicitly on return.
    return std::move(sink.bytes);
}

enum class Until : std::uint8_t { Started, FirstFrame };

// Starts the decoder, writes `input`, and reads until its first message or
// its first frame; then ends it. Gives false when that never came.
bool run_once(const std::string& exe, const std::vector<std::uint8_t>& input, Until until)
{
    int in[2];
    int out[2];
    // Close-on-exec keeps the original pipe ends out of the child, while the copies made by dup2
    // stay open there. If the child inherited in[1], it would hold its own input open and never
    // see the end of it.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = { const_cast<char*>(exe.c_str()), nullptr };
    pid_t pid = -1;
    const bool spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends. If it kept out[1], reading would not end when the
    // decoder exits, as a writer would still exist.
    close(in[0]);
    close(out[1]);
    if (!spawned) {
        close(in[1]);
        close(out[0]);
        return false;
    }
    // The input is captured by reference, so the thread must be joined before this function
    // returns. A failed write ends the loop quietly, which is normal when the decoder is stopped
    // before it has taken everything.
    std::thread writer([fd = in[1], &input] {
        std::size_t at = 0;
        while (at < input.size()) {
            const ssize_t n = write(fd, input.data() + at, input.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        // Closing the pipe gives the decoder the end of its input.
        close(fd);
    });
    protocol::io::FdSource source(out[0]);
    bool reached = false;
    for (;;) {
        auto read = protocol::decoder::read_from_decoder(source);
        // An error or an empty result stops the reading with `reached` still false.
        if (!read || !*read) break;
        // Until::Started accepts whatever message comes first, without checking its type.
        if (until == Until::Started || std::holds_alternative<from::Frame>(**read)) {
            reached = true;
            break;
        }
    }
    close(out[0]); // the decoder's next write fails and it ends
    // Joined only after out[0] is closed: a decoder blocked on its output would not read its
    // input, and the writer could then wait forever.
    writer.join();
    int status = 0;
    // Tries again when a signal interrupts the wait, so no zombie is left behind. The exit status
    // does not affect the result.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return reached;
}

void measure(benchmark::State& state, const std::vector<std::uint8_t>& input, Until until)
{
    // Without this, writing to a decoder that has gone would kill the benchmark; now write() fails
    // instead. An ignored signal stays ignored across exec, so the decoder starts with the same
    // setting.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string exe = program();
    if (exe.empty()) {
        state.SkipWithError("brimtal-decoder is not built");
        return;
    }
    for (auto _ : state) {
        if (!run_once(exe, input, until)) {
            state.SkipWithError("the decoder gave no such message");
            return;
        }
    }
}

void BM_DecoderStartToStarted(benchmark::State& state)
{
    measure(state, bytes_of({ to::Quit {} }), Until::Started);
}
// Real time is used because the work happens in another process, which this thread's CPU time
// would not show.
BENCHMARK(BM_DecoderStartToStarted)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecoderStartToFirstPageOfAPageFile(benchmark::State& state)
{
    const auto file = read_file(std::string(BRIMTAL_TESTDATA_DIR) + "/tti/teefax-mirror/P100-Index.tti");
    if (file.empty()) {
        state.SkipWithError("missing tti/teefax-mirror/P100-Index.tti");
        return;
    }
    // The wanted page is named before the file arrives.
    measure(state, bytes_of({ to::Pages { { 0x100 } }, to::Whole { .packets = false, .page_source = true, .file = file } }),
        Until::FirstFrame);
}
BENCHMARK(BM_DecoderStartToFirstPageOfAPageFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecoderStartToFirstPageOfARecording(benchmark::State& state)
{
    const auto file = read_file(std::string(BRIMTAL_TESTDATA_DIR) + "/ts/tsduck-test012-arte-fr.ts");
    if (file.empty()) {
        state.SkipWithError("missing ts/tsduck-test012-arte-fr.ts");
        return;
    }
    // Pages goes first and the chunks follow in file order. No End is added; the input simply
    // closes after the last chunk.
    std::vector<protocol::decoder::ToDecoder> messages { to::Pages { { 0x100 } } };
    for (std::size_t at = 0; at < file.size(); at += protocol::decoder::MAX_DATA_BYTES) {
        const auto end = std::min(file.size(), at + protocol::decoder::MAX_DATA_BYTES);
        messages.push_back(to::Data { { file.begin() + static_cast<std::ptrdiff_t>(at),
            file.begin() + static_cast<std::ptrdiff_t>(end) } });
    }
    measure(state, bytes_of(messages), Until::FirstFrame);
}
BENCHMARK(BM_DecoderStartToFirstPageOfARecording)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
