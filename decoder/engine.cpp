#include "decoder/engine.hpp"

#include <algorithm>
#include <utility>

namespace decoder::engine {

using brimtal_core::acq::Decoder;
using brimtal_core::acq::enhancement::EnhancementEntry;
using brimtal_core::acq::enhancement::EnhancementPacket;
using brimtal_core::acq::enhancement::EnhancementStore;
using brimtal_core::acq::store::StoredPage;


// The arrays do not move when the engine does, so the views the acquisition
// takes here stay valid in the engine.
Engine::Engine(std::size_t slot_count_in, std::vector<EnhancementEntry> entries, std::vector<EnhancementPacket> pool,
               sound_path::SoundPath sound_in)
    : slots_(slot_count_in, brimtal_base::ZeroedPages::Large)
    , enhancement_entries_(std::move(entries))
    , enhancement_pool_(std::move(pool))
    , acquisition(Decoder::over_zeroed_slots(slots_.span(),
                                             EnhancementStore(enhancement_entries_, enhancement_pool_), ENGINE_SETTINGS))
    , live_reader(LIVE_READER)
    , tti_reader(TTI_READER)
    , t42_reader(T42_READER)
    , slot_count(slots_.size())
    , sound(std::move(sound_in))
{
    log_queue.reserve(MAX_QUEUED_LOG_LINES);
    cursor_queue.reserve(MAX_QUEUED_RECORDS);
    control_queue.reserve(MAX_QUEUED_RECORDS);
}

Engine Engine::with_store(std::size_t slot_count)
{
    const std::size_t count = std::clamp(slot_count, MIN_STORE_PAGES, MAX_STORE_PAGES);
    return Engine(count, std::vector<EnhancementEntry>(ENHANCEMENT_ENTRIES),
                  std::vector<EnhancementPacket>(ENHANCEMENT_POOL_RECORDS), sound_path::SoundPath::make());
}

void Engine::reset()
{
    sound_path::SoundPath kept = std::move(sound);
    kept.receiver->reset();
    kept.outbox.clear();
    *this = Engine(slot_count, std::vector<EnhancementEntry>(ENHANCEMENT_ENTRIES),
                   std::vector<EnhancementPacket>(ENHANCEMENT_POOL_RECORDS), std::move(kept));
}

} // namespace decoder::engine
