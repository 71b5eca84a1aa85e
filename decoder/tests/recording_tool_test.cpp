// The whole-path tool run as a process: a recording read, acquired and drawn,
// its figures printed; bad arguments refused with the program's name.
#include "brimtal_base/testing/testdata.hpp"
#include "update/testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace recording_tool_test {

namespace {

// A status of -1 means there is no exit code: the tool was not started, or a signal ended it.
struct ToolRun {
    int status = -1;
    std::string out;
};

// The command goes through the shell, which splits it at spaces, so callers put quotes around a
// path that must stay whole.
ToolRun run(const std::string& arguments)
{
    ToolRun result;
    // popen() returns one stream, so standard error is joined to it; otherwise error messages
    // would be missing from the result.
    const std::string command = std::string(BRIMTAL_DECODER_RECORDING_EXE) + " " + arguments + " 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> buffer {};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.out.append(buffer.data(), got);
    // The output is read to its end before closing. A tool still writing to a closed pipe could
    // die from SIGPIPE and give no exit code.
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(RecordingTool, ReadsAcquiresAndDrawsAWholeRecording)
{
    SKIP_WITHOUT_TESTDATA("t42/vbit2-qtm-examples-10s-framed43.bin");
    const std::string path = brimtal_base::testing::testdata_path("t42/vbit2-qtm-examples-10s-framed43.bin");
    for (const char* slots : {"", " 256"}) {
        const ToolRun r = run("'" + path + "'" + slots);
        ASSERT_EQ(r.status, 0) << r.out;
        // The newline belongs to the match, so a longer number beginning with 8100 does not pass.
        EXPECT_NE(r.out.find("packets 8100\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("stored pages 22\n"), std::string::npos) << r.out;
        // Times and memory vary between runs, so just the labels are checked.
        for (const char* figure : {"start-up ", "read and acquired ", "composed and rasterised ", "whole ", "peak memory "})
            EXPECT_NE(r.out.find(figure), std::string::npos) << figure << "\n" << r.out;
    }
}

// Drawn on several threads, every page comes out as drawn on one.
TEST(RecordingTool, ThreadsDrawThePagesAsOneThreadDoes)
{
    SKIP_WITHOUT_TESTDATA("t42/vbit2-qtm-examples-10s-framed43.bin");
    const std::string path = brimtal_base::testing::testdata_path("t42/vbit2-qtm-examples-10s-framed43.bin");
    std::string one_thread_digest;
    for (const char* threads : {"1", "3", "8"}) {
        const ToolRun r = run("'" + path + "' --digest --threads " + threads);
        ASSERT_EQ(r.status, 0) << r.out;
        // Leaving off the plural matches both "thread" and "threads".
        EXPECT_NE(r.out.find(std::string("on ") + threads + " thread"), std::string::npos) << r.out;
        const std::size_t at = r.out.find("pages digest ");
        ASSERT_NE(at, std::string::npos) << r.out;
        // If the digest ends the output without a newline, find() gives npos and substr() takes
        // the rest.
        const std::string digest = r.out.substr(at, r.out.find('\n', at) - at);
        // The first run supplies the reference. The text includes its label and so can't be empty,
        // which keeps later runs from replacing it.
        if (one_thread_digest.empty())
            one_thread_digest = digest;
        EXPECT_EQ(digest, one_thread_digest) << threads << " threads";
    }
}

TEST(RecordingTool, RefusesBadArgumentsWithItsName)
{
    const update::testing::TempFolder folder;
    // The new folder is empty, so this path names no file.
    const std::string missing = (folder / "recording.t42").native();
    struct Case {
        std::string arguments;
        std::string message;
    };
    // The cases with a bad number expect a complaint about the number and not about opening x, so
    // arguments are judged before the file. "12ab" must not be read as 12.
    for (const Case& c : {Case {"", "decoder_recording: usage: decoder_recording FILE [SLOTS]"},
                         Case {missing, "decoder_recording: cannot open " + missing},
                         Case {"x 0", "decoder_recording: slots: 0 is not a number from 1 to 4096"},
                         Case {"x 12ab", "decoder_recording: slots: 12ab is not a number"},
                         Case {"x --threads 0", "decoder_recording: threads: 0 is not a number from 1 to 64"},
                         Case {"x --threads", "decoder_recording: usage: decoder_recording FILE [SLOTS]"},
                         Case {"x 1 2", "decoder_recording: usage: decoder_recording FILE [SLOTS]"}}) {
        const ToolRun r = run(c.arguments);
        EXPECT_EQ(r.status, 1) << c.arguments;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.arguments << ": " << r.out;
    }
}

} // namespace

} // namespace recording_tool_test
