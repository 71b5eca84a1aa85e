// The inner text of the cookie file: the channel lines, an empty line, and
// the kept jar's persistent text.
#include "brimtal_base/lines.hpp"
#include "brimtal_web/bytes.hpp"
#include "core/cookies/store.hpp"
#include "protocol/text.hpp"

#include <fmt/format.h>
#include <span>
#include <vector>

namespace brimtal::cookies {

namespace cookie = brimtal_web::cookie;

namespace {

std::string_view channel_of(const Jar& jar, const cookie::Slot& slot)
{
    return { jar.bytes.data() + slot.offset, slot.channel_length };
}

// "c" and 1 to 19 ASCII digits; gives the number.
std::optional<std::uint64_t> name_number(std::string_view name)
{
    if (name.size() < 2 || name.size() > 20 || name[0] != 'c') return std::nullopt;
    return brimtal_web::bytes::parse_decimal(name.substr(1), 19);
}

} // namespace

std::string Store::export_text(Time now)
{
    std::string text(INNER_FIRST_LINE);
    const Jar* jar = jars[0].get();
    if (jar != nullptr) {
        std::set<std::string_view> present;
        jar->for_each_used([&](std::size_t i) { present.insert(channel_of(*jar, jar->slots[i])); });
        for (const auto& [name, channel] : channels) {
            if (!present.contains(name) || blocked.contains(channel.key)) continue;
            text += fmt::format("channel\t{}\t{}\n", name, channel.key);
        }
    }
    text += '\n';
    // A jar text longer than the file may be is left out.
    if (jar != nullptr) (void)jars[0]->append_persistent(now, MAX_INNER_BYTES, text);
    return text;
}

dropped::Dropped Store::import_text(std::string_view text, Time now)
{
    dropped::Dropped report;
    if (text.size() > MAX_INNER_BYTES) {
        report.add(fmt::format("the cookie file is longer than {} bytes; none read", MAX_INNER_BYTES));
        return report;
    }
    if (!text.starts_with(INNER_FIRST_LINE)) {
        report.add("the cookie file has no version line; none read");
        return report;
    }
    const std::string_view rest = text.substr(INNER_FIRST_LINE.size());
    std::string_view channel_lines;
    std::string_view jar_text;
    if (rest.starts_with('\n')) {
        jar_text = rest.substr(1);
    } else if (const auto end = rest.find("\n\n"); end != std::string_view::npos) {
        channel_lines = rest.substr(0, end + 1);
        jar_text = rest.substr(end + 2);
    } else {
        report.add("the cookie file has no end to its channels; none read");
        return report;
    }

    const std::string decoded = protocol::text::decode_lossy(
        std::span(reinterpret_cast<const std::uint8_t*>(channel_lines.data()), channel_lines.size()));
    // The file's channels by the name it gives them; each goes to the
    // store under that name, under the name the store already gives its
    // channel, or (when the store gives its name to another channel) under
    // a new one. The store may hold cookies of this run already: a kept
    // cookie joins them, and one the store holds itself is the newer.
    struct Accepted {
        Channel channel;
        std::string name; // in the store
        bool known = false; // the store has the channel already
    };
    std::map<std::string, Accepted, std::less<>> accepted; // by the file's name
    std::set<std::string, std::less<>> accepted_keys;
    std::vector<std::string> renamed; // file names whose store name is still to be given
    std::uint64_t next = next_number;
    std::string_view lines = decoded;
    while (!lines.empty()) {
        const std::string_view line = brimtal_base::take_line(lines);
        if (line.empty()) continue;

        const auto drop = [&] { report.add("a channel line of the cookie file dropped"); };
        const auto first_tab = line.find('\t');
        const auto second_tab
            = first_tab == std::string_view::npos ? first_tab : line.find('\t', first_tab + 1);
        if (second_tab == std::string_view::npos || line.find('\t', second_tab + 1) != std::string_view::npos
            || line.substr(0, first_tab) != "channel") {
            drop();
            continue;
        }
        const std::string_view name = line.substr(first_tab + 1, second_tab - first_tab - 1);
        const std::string_view key = line.substr(second_tab + 1);
        const auto number = name_number(name);
        if (accepted.size() >= MAX_IMPORTED_CHANNELS || !number || accepted.contains(name)
            || accepted_keys.contains(key)) {
            drop();
            continue;
        }
        auto channel = Channel::of(key);
        if (!channel || channel->key != key) {
            drop();
            continue;
        }
        Accepted taken { std::move(*channel), std::string(name), false };
        if (const auto known = names.find(key); known != names.end()) {
            taken.name = known->second;
            taken.known = true;
        } else if (channels.contains(name)) {
            renamed.emplace_back(name);
        }
        accepted.emplace(std::string(name), std::move(taken));
        accepted_keys.emplace(key);
        next = std::max(next, *number + 1);
    }
    for (const std::string& name : renamed)
        accepted.at(name).name = fmt::format("c{}", next++);

    Jar* jar = jar_of(Jars::Kept);
    if (jar == nullptr) {
        report.add("no memory for cookies; none read");
        return report;
    }
    std::size_t dropped = 0;
    (void)jar->merge_persistent(
        jar_text, now,
        [&](std::string_view channel) -> std::optional<std::string_view> {
            const auto found = accepted.find(channel);
            if (found == accepted.end() || blocked.contains(found->second.channel.key)) return std::nullopt;
            return std::string_view(found->second.name);
        },
        dropped);
    if (dropped > 0) report.add(fmt::format("{} cookies of no channel, or a blocked one, dropped", dropped));

    for (auto& [file_name, taken] : accepted) {
        if (taken.known) continue;
        names.insert_or_assign(taken.channel.key, taken.name);
        channels.insert_or_assign(taken.name, std::move(taken.channel));
    }
    next_number = next;
    return report;
}

} // namespace brimtal::cookies
