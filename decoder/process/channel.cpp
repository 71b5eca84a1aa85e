#include "decoder/process/channel.hpp"

#include "brimtal_base/fatal.hpp"
#include "protocol/io.hpp"

#include <pthread.h>

namespace decoder::process {

bool Channel::send(CoreMessage message)
{
    {
        const std::lock_guard lock(mutex_);
        if (receiver_gone_) return false;
        items_.push_back(std::move(message));
    }
    ready_.notify_one();
    return true;
}

void Channel::close_sender()
{
    {
        const std::lock_guard lock(mutex_);
        sender_gone_ = true;
    }
    ready_.notify_one();
}

void Channel::close_receiver()
{
    const std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    items_.clear();
}

Received Channel::receive(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    std::unique_lock lock(mutex_);
    const auto has_something = [this] { return !items_.empty() || sender_gone_; };
    if (deadline) {
        if (!ready_.wait_until(lock, *deadline, has_something)) return TimedOut {};
    } else {
        ready_.wait(lock, has_something);
    }
    if (items_.empty()) return Closed {};
    CoreMessage message = std::move(items_.front());
    items_.pop_front();
    return message;
}

void read_messages(int input_fd, const std::shared_ptr<Channel>& channel)
{
    protocol::io::FdSource input(input_fd);
    for (;;) {
        auto read = protocol::decoder::read_from_core(input);
        if (!read) {
            channel->send(read.error());
            break;
        }
        if (!*read) {
            channel->send(EndOfInput {});
            break;
        }
        if (!channel->send(std::move(**read))) break;
    }
    channel->close_sender();
}

namespace {

struct ReaderStart {
    int input_fd;
    std::shared_ptr<Channel> channel;
};

void* reader_body(void* argument)
{
    const std::unique_ptr<ReaderStart> start(static_cast<ReaderStart*>(argument));
    read_messages(start->input_fd, start->channel);
    return nullptr;
}

} // namespace

void start_reader(int input_fd, std::shared_ptr<Channel> channel)
{
    auto start = std::make_unique<ReaderStart>(ReaderStart { input_fd, std::move(channel) });
    pthread_t thread {};
    if (pthread_create(&thread, nullptr, reader_body, start.get()) != 0)
        brimtal_base::fatal("brimtal-decoder", "failed to spawn thread");
    start.release(); // the thread owns it now
    pthread_detach(thread);
}

} // namespace decoder::process
