/*
 * Keeps a tab's entries as a single list with an index into it: entries before the index are Back,
 * those after it Forward. Pushing cuts off the Forward part, and the awaited mark counts only
 * while it matches the current entry.
 */
#include "core/session/tab.hpp"

#include <algorithm>

namespace brimtal::session::tab {

void Tab::truncate(std::size_t index)
{
    if (index < entries.size())
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index), entries.end());
}

void Tab::push(Entry entry)
{
    // With [A, B, C] and A current, pushing D gives [A, D].
    if (!entries.empty()) truncate(current + 1);
    entries.push_back(std::move(entry));
    if (entries.size() > MAX_ENTRIES)
        entries.erase(
            entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(entries.size() - MAX_ENTRIES));
    current = entries.size() - 1;
    awaited.reset();
}

bool Tab::awaits_current() const
{
    // The address is compared too, since the index alone could now point to a different entry.
    return awaited && awaited->entry == current && current < entries.size()
        && entries[current].address == awaited->address;
}

// Both directions land on the last entry of a run. For names A A B B C, forward from 1 gives 3 and
// back from 3 gives 1.
std::optional<std::size_t> Tab::step(std::size_t index, bool forward) const
{
    if (index >= entries.size()) return std::nullopt;
    const auto& name = [this](std::size_t i) -> const std::string& { return entries[i].address.name; };
    if (forward) {
        std::size_t at = index + 1;
        if (at >= entries.size()) return std::nullopt;
        while (at + 1 < entries.size() && name(at + 1) == name(at))
            ++at;
        return at;
    }
    for (std::size_t at = index; at-- > 0;)
        if (name(at) != name(index)) return at;
    return std::nullopt;
}

std::vector<std::pair<std::size_t, std::size_t>> Tab::steps(
    bool forward, std::size_t first, std::size_t last) const
{
    std::vector<std::pair<std::size_t, std::size_t>> found;
    if (current >= entries.size()) return found;
    const std::size_t room = forward ? entries.size() - 1 - current : current;
    for (std::size_t step = std::max<std::size_t>(first, 1); step <= last && step <= room; ++step)
        found.emplace_back(step, forward ? current + step : current - step);
    return found;
}

} // namespace brimtal::session::tab
