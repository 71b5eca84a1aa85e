#include "update/mark.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mark_test {

namespace {

using update::mark::find;
using update::mark::Refused;
using update::version::Version;
using Bytes = std::vector<std::uint8_t>;

// Marks are built from the library's opener at run time: spelling the
// opener out here would put a second mark into this test program, whose
// own file the last test searches.
Bytes mark(std::string_view text, bool closed = true)
{
    auto opener = update::mark::opener();
    Bytes bytes(opener.begin(), opener.end());
    bytes.insert(bytes.end(), text.begin(), text.end());
    if (closed) bytes.push_back(0x01);
    return bytes;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

const Bytes NOISE { 0x7F, 'E', 'L', 'F', 0x01, 0x01, 0x00, 'b', 'r', 'i', 'm' };

std::string_view refusal(const Bytes& bytes)
{
    auto found = find(bytes);
    if (found) return "(found)";
    return found.error().display();
}

TEST(VersionMark, OwnMarkIsVersion010)
{
    auto own = update::mark::own_mark_bytes();
    EXPECT_EQ(own.size(), 23u);
    EXPECT_EQ(own.front(), 0x01);
    EXPECT_EQ(own.back(), 0x01);
    EXPECT_EQ(update::mark::own(own), (Version { 0, 1, 0 }));
    EXPECT_EQ(update::mark::opener().size(), 17u);
}

TEST(VersionMark, FoundAnywhereInTheBytes)
{
    EXPECT_EQ(find(mark("1.2.3")), (Version { 1, 2, 3 }));
    EXPECT_EQ(find(join({ NOISE, mark("0.1.0"), NOISE })), (Version { 0, 1, 0 }));
    // Seventeen bytes of text are the most a mark holds.
    EXPECT_EQ(find(join({ mark("65535.65535.65535"), NOISE })), (Version { 65535, 65535, 65535 }));
}

TEST(VersionMark, Refusals)
{
    EXPECT_EQ(refusal(NOISE), "no version mark");
    EXPECT_EQ(refusal({}), "no version mark");
    EXPECT_EQ(refusal(join({ NOISE, mark("65535.65535.655350") })), "a mark without its end");
    EXPECT_EQ(refusal(mark("1.2.3", false)), "a mark without its end");
    EXPECT_EQ(refusal(mark("", false)), "a mark without its end");
    EXPECT_EQ(refusal(mark("1.2")), "a mark without a version");
    EXPECT_EQ(refusal(mark("")), "a mark without a version");
    EXPECT_EQ(refusal(mark("1.2.\xFF")), "a mark without a version");
    EXPECT_EQ(refusal(join({ mark("1.2.3"), NOISE, mark("1.2.3") })), "more than one version mark");
    EXPECT_EQ(refusal(join({ mark("1.2.3"), mark("2.0.0") })), "more than one version mark");
    // A broken second mark is named as what it is.
    EXPECT_EQ(refusal(join({ mark("1.2.3"), NOISE, mark("1.2.3", false) })), "a mark without its end");
    EXPECT_EQ(refusal(join({ mark("1.2.3"), mark("x.y.z") })), "a mark without a version");
}

// This test program links the library's mark, and it must be there once:
// the `brimtal` executable is searched the same way.
TEST(VersionMark, TheProgramFileHoldsItsMarkOnce)
{
    std::ifstream in("/proc/self/exe", std::ios::binary);
    ASSERT_TRUE(in) << "cannot open /proc/self/exe";
    // Read whole: a byte at a time took seconds of the sanitizer build's
    // program file.
    Bytes program(std::filesystem::file_size("/proc/self/exe"));
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(program.data()), static_cast<std::streamsize>(program.size())));
    EXPECT_EQ(find(program), (Version { 0, 1, 0 })) << refusal(program);
}

} // namespace

} // namespace mark_test
