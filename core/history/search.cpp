// Searching the history: the history panel's rows, the suggestions under
// the address field and its inline completion. Letter case is compared by
// the full Unicode lower-case mapping of the root locale.
#include "core/address/address.hpp"
#include "core/history/history.hpp"
#include "core/history/lower.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace brimtal::history {

namespace {

constexpr std::string_view HOST_FILTER = "host:";

// Whether a row matches a search text, with reusable scratch space so that
// testing many rows allocates only while the space grows.
class Matcher {
public:
    explicit Matcher(std::string_view text)
    {
        lower_into(m_query, text);
        if (m_query.starts_with(HOST_FILTER)) {
            m_host = true;
            m_query = std::string(trim_white_space(std::string_view(m_query).substr(HOST_FILTER.size())));
        }
        m_query_ascii = is_ascii(m_query);
    }

    bool matches(const Row& row)
    {
        if (m_host) {
            auto parsed = address::parse(row.address);
            return parsed && parsed->name == m_query;
        }
        if (m_query.empty()) return true;
        return contains(row.address) || contains(row.channel_title) || contains(row.title);
    }

private:
    bool contains(std::string_view field)
    {
        if (m_query_ascii && is_ascii(field)) return ascii_lower_contains(field, m_query);
        lower_into(m_scratch, field);
        return m_scratch.find(m_query) != std::string::npos;
    }

    std::string m_query;
    std::string m_scratch;
    bool m_host = false;
    bool m_query_ascii = false;
};

constexpr std::string_view SCHEMES[] = { "https://", "http://" };

bool typing_scheme(std::string_view q)
{
    return std::any_of(std::begin(SCHEMES), std::end(SCHEMES),
        [q](std::string_view scheme) { return q.starts_with(scheme) || scheme.starts_with(q); });
}

std::string_view candidate_of(std::string_view address, bool scheme)
{
    if (scheme) return address;
    for (std::string_view prefix : SCHEMES)
        if (address.starts_with(prefix)) return address.substr(prefix.size());
    return address;
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b)
{
    return b > std::numeric_limits<std::uint32_t>::max() - a ? std::numeric_limits<std::uint32_t>::max()
                                                             : a + b;
}

} // namespace

std::vector<const Row*> History::query(std::string_view text) const
{
    Matcher matcher(text);
    std::vector<const Row*> found;
    for (const Row& row : rows)
        if (matcher.matches(row)) found.push_back(&row);
    std::stable_sort(found.begin(), found.end(), [](const Row* a, const Row* b) {
        if (a->time != b->time) return a->time > b->time;
        return a->address < b->address;
    });
    return found;
}

std::vector<Row> History::suggest(std::string_view text, std::size_t limit) const
{
    std::vector<Row> result;
    if (text.empty() || limit == 0) return result;

    // One suggestion per address: its newest row (the first in the panel's
    // order: largest time, then earliest in rows), the visits of all its
    // rows and the latest time.
    struct Suggestion {
        const Row* newest;
        std::uint32_t visits;
        std::int64_t time;
    };
    std::vector<Suggestion> suggestions;
    std::unordered_map<std::string_view, std::size_t> by_address;
    by_address.reserve(rows.size());
    Matcher matcher(text);
    for (const Row& row : rows) {
        if (!matcher.matches(row)) continue;
        auto [at, added] = by_address.try_emplace(row.address, suggestions.size());
        if (added) {
            suggestions.push_back({ &row, row.visits, row.time });
            continue;
        }
        Suggestion& suggestion = suggestions[at->second];
        suggestion.visits = saturating_add(suggestion.visits, row.visits);
        if (row.time > suggestion.newest->time) suggestion.newest = &row;
        suggestion.time = std::max(suggestion.time, row.time);
    }

    // Most visits first, then newest, then addresses in byte order (each
    // address comes once, so this order is total).
    auto better = [](const Suggestion& a, const Suggestion& b) {
        if (a.visits != b.visits) return a.visits > b.visits;
        if (a.time != b.time) return a.time > b.time;
        return a.newest->address < b.newest->address;
    };
    const std::size_t kept = std::min(limit, suggestions.size());
    std::partial_sort(suggestions.begin(), suggestions.begin() + static_cast<std::ptrdiff_t>(kept),
        suggestions.end(), better);
    result.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        Row row = *suggestions[i].newest;
        row.visits = suggestions[i].visits;
        row.time = suggestions[i].time;
        result.push_back(std::move(row));
    }
    return result;
}

std::optional<std::string> History::completion(std::string_view typed) const
{
    if (typed.empty()) return std::nullopt;
    std::string q;
    lower_into(q, typed);
    const bool scheme = typing_scheme(q);

    const Row* winner = nullptr;
    std::string scratch;
    for (const Row& row : rows) {
        if (row.typed == 0) continue;
        if (winner && row.time < winner->time) continue;
        std::string_view candidate = candidate_of(row.address, scheme);
        if (is_ascii(candidate)) {
            if (!ascii_lower_starts_with(candidate, q)) continue;
        } else {
            lower_into(scratch, candidate);
            if (!scratch.starts_with(q)) continue;
        }
        winner = &row;
    }
    if (!winner) return std::nullopt;

    // The typed text keeps its letters as typed; the rest comes from the
    // address, after the part of it whose lower case is the typed text's
    // (which may differ from the typed text in length).
    std::string_view candidate = candidate_of(winner->address, scheme);
    std::string result(typed);
    if (auto end = lower_prefix_end(candidate, q); end && *end < candidate.size())
        result.append(candidate.substr(*end));
    return result;
}

} // namespace brimtal::history
