#include "decoder/engine.hpp"

#include "confine/sandbox/limits.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace decoder::engine {

using brimtal_core::acq::Decoder;
using brimtal_core::acq::enhancement::EnhancementEntry;
using brimtal_core::acq::enhancement::EnhancementPacket;
using brimtal_core::acq::enhancement::EnhancementStore;
using brimtal_core::acq::store::StoredPage;

// The decoder's address space is limited to what its largest store needs,
// with the rest of its work beside it.
static_assert(MAX_STORE_PAGES == confine::sandbox::limits::DECODER_STORE_PAGES);
static_assert(sizeof(StoredPage) <= confine::sandbox::limits::DECODER_STORE_PAGE_BYTES);


// The arrays do not move when the engine does, so the views the acquisition
// takes here stay valid in the engine.
Engine::Engine(brimtal_base::Zeroed<StoredPage> slots, std::vector<EnhancementEntry> entries,
               std::vector<EnhancementPacket> pool, sound_path::SoundPath sound_in)
    : m_slots(std::move(slots))
    , m_enhancement_entries(std::move(entries))
    , m_enhancement_pool(std::move(pool))
    , acquisition(Decoder::over_zeroed_slots(m_slots.span(),
                                             EnhancementStore(m_enhancement_entries, m_enhancement_pool), ENGINE_SETTINGS))
    , live_reader(LIVE_READER)
    , tti_reader(TTI_READER)
    , t42_reader(T42_READER)
    , slot_count(m_slots.size())
    , sound(std::move(sound_in))
{
}

Engine Engine::with_store(std::size_t slot_count)
{
    const std::size_t count = std::clamp(slot_count, MIN_STORE_PAGES, MAX_STORE_PAGES);
    Engine engine(brimtal_base::Zeroed<StoredPage>(count, brimtal_base::ZeroedPages::Large),
                  std::vector<EnhancementEntry>(ENHANCEMENT_ENTRIES),
                  std::vector<EnhancementPacket>(ENHANCEMENT_POOL_RECORDS), sound_path::SoundPath::make());
    engine.log_queue.reserve(MAX_QUEUED_LOG_LINES);
    engine.cursor_queue.reserve(MAX_QUEUED_RECORDS);
    engine.control_queue.reserve(MAX_QUEUED_RECORDS);
    return engine;
}

// The arrays are kept and cleared in place: fresh ones cost page faults and
// the system's zeroing of every page the last use touched. The slots go back
// to zero bytes, which the store over them reads as never taken; only the
// slots it wrote can hold anything else. The enhancement store clears its
// entries itself; its records' bytes are cleared too, as a new engine's are.
// The queues keep their room, emptied.
void Engine::reset()
{
    std::vector<ChannelLog> logs = std::move(log_queue);
    std::vector<CursorBody> cursors = std::move(cursor_queue);
    std::vector<ControlBody> controls = std::move(control_queue);
    logs.clear();
    cursors.clear();
    controls.clear();
    sound_path::SoundPath kept = std::move(sound);
    kept.receiver->reset();
    kept.outbox.clear();
    const std::span<StoredPage> written = m_slots.span().first(acquisition.pages.written_slots().size());
    std::memset(static_cast<void*>(written.data()), 0, written.size_bytes());
    brimtal_base::Zeroed<StoredPage> slots = std::move(m_slots);
    std::vector<EnhancementEntry> entries = std::move(m_enhancement_entries);
    std::vector<EnhancementPacket> pool = std::move(m_enhancement_pool);
    std::ranges::fill(pool, EnhancementPacket {});
    *this = Engine(std::move(slots), std::move(entries), std::move(pool), std::move(kept));
    log_queue = std::move(logs);
    cursor_queue = std::move(cursors);
    control_queue = std::move(controls);
}

} // namespace decoder::engine
