/*
 * Moves bytes from the main loop to a child's pipe through a queue that a detached writer thread
 * empties. Bytes gather in the outbox's own buffer without a lock, hand_over() moves them into the
 * shared queue as one block, and run_writer() writes them out slice by slice. The two sides meet
 * only in the locked state: `closed` says that no more will come, `broken` that what was queued is
 * lost, and `queued` counts bytes until they are in the pipe.
 */
#include "core/pipes/outbox.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <thread>
#include <unistd.h>

namespace brimtal::outbox {

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

// Writes the whole buffer, retrying interrupted and short writes.
bool write_whole(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        // A pipe may take only part of the buffer; the loop goes on with the rest. A pipe without
        // a reader fails with EPIPE here instead of ending the process, because main ignores
        // SIGPIPE.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

std::string_view FlushError::display() const
{
    switch (kind) {
    case Kind::StoppedReading:
        return "the process stopped reading";
    case Kind::Closed:
        return "the pipe was closed";
    case Kind::HasStoppedReading:
        return "the process has stopped reading";
    }
    return {};
}

int FlushError::code() const
{
    switch (kind) {
    case Kind::StoppedReading:
    case Kind::Closed:
        return EPIPE;
    case Kind::HasStoppedReading:
        return EAGAIN;
    }
    return EPIPE;
}

Outbox::Outbox(std::shared_ptr<Shared> shared)
    : m_shared(std::move(shared))
{
}

Outbox::~Outbox()
{
    std::vector<std::uint8_t> pending = std::move(m_pending);
    {
        auto state = m_shared->lock();
        if (!pending.empty() && !state->broken) {
            state->queued = saturating_add(state->queued, pending.size());
            state->queue.push_back(std::move(pending));
        }
        // Set after the last buffer is queued and under the same lock, so the writer cannot see
        // the close and miss that buffer. The size limit is not applied to this final hand-over.
        state->closed = true;
    }
    m_shared->wake();
}

void Outbox::write(std::span<const std::uint8_t> bytes)
{
    m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
}

std::expected<void, protocol::io::IoError> Outbox::flush()
{
    auto handed = hand_over();
    if (!handed) return std::unexpected(protocol::io::IoError::system(handed.error().code()));
    return {};
}

std::uint64_t Outbox::queued_bytes() const
{
    auto state = m_shared->lock();
    return state->broken ? 0 : state->queued;
}

bool Outbox::drained() const
{
    if (!m_pending.empty()) return false;
    auto state = m_shared->lock();
    // A buffer the writer has already taken off the queue still counts in `queued` until its last
    // slice is written, so an empty queue alone would not prove this.
    return state->queued == 0 || state->broken;
}

std::expected<void, FlushError> Outbox::hand_over()
{
    {
        auto state = m_shared->lock();
        // Tested before `closed`, because the overflow below sets both: the flush that overflows
        // reports HasStoppedReading, later ones StoppedReading.
        if (state->broken) return std::unexpected(FlushError { FlushError::Kind::StoppedReading });
        if (state->closed) return std::unexpected(FlushError { FlushError::Kind::Closed });
        if (m_pending.empty()) return {};
        if (saturating_add(state->queued, m_pending.size()) <= LIMIT_BYTES) {
            state->queued += m_pending.size();
            state->queue.push_back(std::move(m_pending));
            m_pending = {};
        } else {
            // The queue would pass the limit, so everything waiting is discarded and the outbox is
            // finished for good. `closed` lets a writer that finds the queue empty close the pipe
            // and end.
            state->closed = true;
            state->broken = true;
            state->queue.clear();
            state->queued = 0;
            m_pending = {};
            m_shared->wake();
            return std::unexpected(FlushError { FlushError::Kind::HasStoppedReading });
        }
    }
    m_shared->wake();
    return {};
}

void run_writer(int fd, std::shared_ptr<Shared> shared)
{
    while (true) {
        std::vector<std::uint8_t> buffer;
        {
            auto state = shared->lock();
            while (state->queue.empty()) {
                // Looked at only when the queue is empty, so buffers queued before the close are
                // still written.
                if (state->closed) {
                    state.lock().unlock();
                    ::close(fd);
                    return;
                }
                state.wait();
            }
            buffer = std::move(state->queue.front());
            state->queue.pop_front();
        }
        // Slice by slice: each is counted out of `queued` once it is in
        // the pipe, so the rest of the buffer is what still waits.
        std::span<const std::uint8_t> rest(buffer);
        while (!rest.empty()) {
            const std::span<const std::uint8_t> slice = rest.first(std::min(rest.size(), WRITE_SLICE_BYTES));
            rest = rest.subspan(slice.size());
            // Written without the lock held: a child that does not read blocks this thread alone,
            // not the main loop.
            const bool written = write_whole(fd, slice);
            auto state = shared->lock();
            // An overflow in hand_over() may have reset `queued` to 0 during the write;
            // subtracting the slice then would wrap.
            state->queued = slice.size() > state->queued ? 0 : state->queued - slice.size();
            if (!written) {
                state->broken = true;
                state->queue.clear();
                state->queued = 0;
                state.lock().unlock();
                ::close(fd);
                return;
            }
        }
    }
}

std::unique_ptr<Outbox> open(int fd)
{
    auto shared = std::make_shared<Shared>();
    // The thread holds its own reference to the shared state, which therefore outlives the Outbox
    // while the last bytes drain.
    std::thread(run_writer, fd, shared).detach();
    return std::make_unique<Outbox>(std::move(shared));
}

} // namespace brimtal::outbox
