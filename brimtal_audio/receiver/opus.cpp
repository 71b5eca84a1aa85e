/*
 * Lends the two decoders to sounds: claim finds or assigns a lane, which stays with its sound
 * until release, or until another claim finds that sound gone from the store.
 */
#include "brimtal_audio/receiver/opus.hpp"

namespace brimtal_audio::receiver::opus {

Lanes Lanes::make()
{
    return { { Lane { .decoder = brimtal_opus::decoder::Decoder::make() },
        Lane { .decoder = brimtal_opus::decoder::Decoder::make() } } };
}

Lane* Lanes::claim(const store::Store& store, Sound sound, std::uint16_t start_block)
{
    const auto owned_by = [&](const Lane& l) { return l.owner && *l.owner == sound; };
    const auto free_or_gone = [&](const Lane& l) { return !l.owner || store.entry_of(*l.owner) == nullptr; };

    Lane* lane = nullptr;
    // Both lanes are tested for ownership before a free one is taken; otherwise a sound on lane 1
    // could move to a freed lane 0 and lose its decoder state.
    if (owned_by(lanes[0])) lane = &lanes[0];
    else if (owned_by(lanes[1])) lane = &lanes[1];
    else if (free_or_gone(lanes[0])) lane = &lanes[0];
    else if (free_or_gone(lanes[1])) lane = &lanes[1];
    if (!lane) return nullptr;
    // A returning owner keeps its decoder state and next block; start_block is then ignored.
    if (!owned_by(*lane)) {
        lane->owner = sound;
        lane->next = start_block;
        lane->decoder.reset();
    }
    return lane;
}

void Lanes::release(Sound sound)
{
    for (Lane& l : lanes)
        if (l.owner && *l.owner == sound) l.owner.reset();
}

bool Lanes::owns(Sound sound) const
{
    for (const Lane& l : lanes)
        if (l.owner && *l.owner == sound) return true;
    return false;
}

} // namespace brimtal_audio::receiver::opus
