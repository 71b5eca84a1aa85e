#include "decoder/engine.hpp"

#include <algorithm>
#include <utility>

namespace decoder::engine {

using brimtal_core::acq::Decoder;
using brimtal_core::acq::enhancement::EnhancementEntry;
using brimtal_core::acq::enhancement::EnhancementPacket;
using brimtal_core::acq::enhancement::EnhancementStore;
using brimtal_core::acq::store::StoredPage;


// The vectors' element arrays do not move when the vectors do, so the views
// the acquisition takes here stay valid in the engine.
Engine::Engine(std::vector<StoredPage> slots_in, std::vector<EnhancementEntry> entries, std::vector<EnhancementPacket> pool)
    : slots_(std::move(slots_in))
    , enhancement_entries_(std::move(entries))
    , enhancement_pool_(std::move(pool))
    , acquisition(Decoder::with_enhancement_store(slots_, EnhancementStore(enhancement_entries_, enhancement_pool_),
                                                  ENGINE_SETTINGS))
    , live_reader(LIVE_READER)
    , tti_reader(TTI_READER)
    , t42_reader(T42_READER)
    , slot_count(slots_.size())
{
    log_queue.reserve(MAX_QUEUED_LOG_LINES);
    cursor_queue.reserve(MAX_QUEUED_RECORDS);
    control_queue.reserve(MAX_QUEUED_RECORDS);
}

Engine Engine::with_store(std::size_t slot_count)
{
    const std::size_t count = std::clamp(slot_count, MIN_STORE_PAGES, MAX_STORE_PAGES);
    return Engine(std::vector<StoredPage>(count), std::vector<EnhancementEntry>(ENHANCEMENT_ENTRIES),
                  std::vector<EnhancementPacket>(ENHANCEMENT_POOL_RECORDS));
}

} // namespace decoder::engine
