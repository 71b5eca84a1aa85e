#include "brimtal_base/descriptor.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace descriptor_test {

namespace {

using brimtal_base::descriptor::Descriptor;
namespace descriptor = brimtal_base::descriptor;

bool is_open_fd(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

// Ownership moves with the object, and an object closes what it holds once
// it is replaced, reset or gone; release hands the descriptor back unclosed.
TEST(Descriptor, ClosesWhatItOwnsExactlyOnce)
{
    int fds[2] {};
    ASSERT_EQ(::pipe(fds), 0);
    {
        Descriptor read_end(fds[0]);
        Descriptor moved(std::move(read_end));
        EXPECT_FALSE(read_end.is_open());
        EXPECT_EQ(moved.get(), fds[0]);
        Descriptor write_end(fds[1]);
        moved = std::move(write_end); // the read end closes here
        EXPECT_FALSE(is_open_fd(fds[0]));
        EXPECT_TRUE(is_open_fd(fds[1]));
        const int kept = moved.release();
        EXPECT_EQ(kept, fds[1]);
    }
    EXPECT_TRUE(is_open_fd(fds[1]));
    Descriptor again(fds[1]);
    EXPECT_EQ(again.close(), 0);
    EXPECT_FALSE(is_open_fd(fds[1]));
    EXPECT_EQ(again.close(), 0); // nothing left to close
    EXPECT_EQ(Descriptor(1'000'000).close(), EBADF);
}

// The loops go on over short reads and writes: a megabyte through a pipe,
// written by another thread, arrives whole and ends at the writer's close.
TEST(Descriptor, ReadAndWriteLoopsMoveEveryByte)
{
    int fds[2] {};
    ASSERT_EQ(::pipe(fds), 0);
    Descriptor read_end(fds[0]);
    std::vector<std::uint8_t> sent(1 << 20);
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<std::uint8_t>(i * 7);
    std::thread writer([&, write_end = Descriptor(fds[1])] { EXPECT_TRUE(descriptor::write_all(write_end.get(), sent)); });
    std::vector<std::uint8_t> got(sent.size() + 10);
    const auto read = descriptor::read_up_to(read_end.get(), got);
    writer.join();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, sent.size());
    got.resize(*read);
    EXPECT_EQ(got, sent);

    std::array<std::uint8_t, 4> bytes {};
    EXPECT_EQ(descriptor::read_up_to(-1, bytes), std::unexpected(EBADF));
    EXPECT_EQ(descriptor::write_all(-1, bytes), std::unexpected(EBADF));
}

} // namespace

} // namespace descriptor_test
