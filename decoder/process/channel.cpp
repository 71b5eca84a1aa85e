/*
 * Moves messages from a file descriptor into the queue on a thread of its own. `start_reader`
 * packs the descriptor and the sender for a detached thread, whose `read_messages` loop passes on
 * what it reads until the input ends, a read fails or a send fails.
 */
#include "decoder/process/channel.hpp"

#include "brimtal_base/fatal.hpp"
#include "protocol/io.hpp"

#include <memory>
#include <pthread.h>

namespace decoder::process {

void read_messages(int input_fd, const CoreMessages& messages)
{
    protocol::io::FdSource input(input_fd);
    for (;;) {
        auto read = protocol::decoder::read_from_core(input);
        if (!read) {
            (void)messages.send(read.error());
            break;
        }
        if (!*read) {
            (void)messages.send(EndOfInput {});
            break;
        }
        if (!messages.send(std::move(**read))) break;
    }
}

namespace {

struct ReaderStart {
    int input_fd;
    CoreMessages messages; // gone with the thread: the loop then hears that the input ended
};

void* reader_body(void* argument)
{
    // Takes ownership before anything else, so the sender is destroyed when the body returns,
    // whatever ended the reading.
    const std::unique_ptr<ReaderStart> start(static_cast<ReaderStart*>(argument));
    read_messages(start->input_fd, start->messages);
    return nullptr;
}

} // namespace

void start_reader(int input_fd, CoreMessages messages)
{
    auto start = std::make_unique<ReaderStart>(ReaderStart { input_fd, std::move(messages) });
    pthread_t thread {};
    if (pthread_create(&thread, nullptr, reader_body, start.get()) != 0)
        brimtal_base::fatal("brimtal-decoder", "failed to spawn thread");
    start.release(); // the thread owns it now
    pthread_detach(thread);
}

} // namespace decoder::process
