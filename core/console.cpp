#include "core/console.hpp"

#include "brimtal_core/ecc.hpp"
#include "brimtal_core/packet/decode.hpp"
#include "brimtal_input/carriage.hpp"
#include "protocol/text.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <iterator>
#include <limits>
#include <utility>

namespace brimtal::console {

namespace {

using interface_types::console::MAX_TEXT_BYTES;
using interface_types::console::MAX_UPDATE_ENTRIES;

std::uint64_t plus(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

std::uint64_t times_42(std::uint64_t a)
{
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    return a > most / PACKET_BYTES ? most : a * PACKET_BYTES;
}

// The two address nibbles of a packet, when both decode.
struct Address {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
};

std::optional<Address> address_of(std::span<const std::uint8_t, PACKET_BYTES> packet)
{
    const auto first = brimtal_core::ecc::HAMMING84_TABLE[packet[0]];
    const auto second = brimtal_core::ecc::HAMMING84_TABLE[packet[1]];
    if (!brimtal_core::ecc::decodes(first.status) || !brimtal_core::ecc::decodes(second.status))
        return std::nullopt;
    return Address { first.nibble, second.nibble };
}

// Magazine 4, packet 31: a data-line packet (sound or input records).
bool is_data_line(std::span<const std::uint8_t, PACKET_BYTES> packet)
{
    const auto address = address_of(packet);
    return address && address->first == 0xC && address->second == 0xF;
}

std::string_view delivery_word(Delivery delivery)
{
    switch (delivery) {
    case Delivery::Fetched: return "fetched";
    case Delivery::Pushed: return "pushed";
    case Delivery::Read: return "read";
    }
    std::unreachable();
}

std::string bytes_text(std::uint64_t bytes)
{
    return fmt::format("{} bytes", grouped(bytes));
}

std::string in_text(std::uint64_t bytes, std::uint64_t count, std::string_view what)
{
    return fmt::format("{} in {} {}", bytes_text(bytes), grouped(count), what);
}

} // namespace

void Ring::add(NumberedEntry entry)
{
    if (m_entries.size() == RING_ENTRIES) m_entries.pop_front();
    m_entries.push_back(std::move(entry));
}

std::string grouped(std::uint64_t value)
{
    const std::string digits = fmt::format("{}", value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::vector<Figure> Counts::stats() const
{
    return {
        { "Bytes received", bytes_text(plus(push_bytes, fetch_bytes)) },
        { "  by push (WebSocket)", in_text(push_bytes, push_messages, "messages") },
        { "  by fetch (HTTP)", in_text(fetch_bytes, fetch_requests, "requests") },
        { "Packets received", grouped(packets) },
        { "Audio received", in_text(times_42(audio_packets), audio_packets, "packets") },
        { "Cursor records received", in_text(times_42(cursor_packets), cursor_packets, "packets") },
        { "Input events sent", grouped(input_events) },
        { "Bytes sent (input)", bytes_text(input_bytes) },
        { "Pages arrived", grouped(pages_arrived) },
        { "Page changes", grouped(page_changes) },
        { "Push connections", grouped(push_connections) },
    };
}

std::string exchange_text(std::string_view method, std::string_view address, std::uint32_t status,
    std::uint64_t bytes, std::uint64_t duration_us)
{
    return fmt::format("{} {} {} {} bytes {} ms", method, address, status, bytes, duration_us / 1000);
}

std::string packet_text(Delivery delivery, std::span<const std::uint8_t, PACKET_BYTES> packet)
{
    fmt::memory_buffer out;
    const auto to = std::back_inserter(out);
    fmt::format_to(to, "{}", delivery_word(delivery));
    if (const auto address = address_of(packet)) {
        const unsigned magazine_bits = address->first & 0x7;
        const unsigned magazine = magazine_bits == 0 ? 8 : magazine_bits;
        const unsigned row = address->second * 2u + ((address->first >> 3) & 1u);
        fmt::format_to(to, " M{} R{:02}", magazine, row);
        brimtal_core::packet::Packet whole;
        std::ranges::copy(packet, whole.bytes.begin());
        const auto decoded = brimtal_core::packet::decode(whole);
        if (const auto* header = decoded ? std::get_if<brimtal_core::packet::Header>(&*decoded) : nullptr) {
            if (header->page)
                fmt::format_to(
                    to, " page {}{:X}{:X}", header->magazine, *header->page >> 4, *header->page & 0xF);
            else
                fmt::format_to(to, " ?");
        }
    } else {
        fmt::format_to(to, " bad address");
    }
    fmt::format_to(to, "  ");
    for (std::size_t i = 2; i < PACKET_BYTES; ++i) {
        const auto c = static_cast<char>(packet[i] & 0x7F);
        out.push_back(c >= 0x20 && c <= 0x7E ? c : '.');
    }
    fmt::format_to(to, " ");
    constexpr std::string_view hex = "0123456789ABCDEF";
    for (std::size_t i = 2; i < PACKET_BYTES; ++i) {
        const char digits[] = { ' ', hex[packet[i] >> 4], hex[packet[i] & 0xF] };
        out.append(std::begin(digits), std::end(digits));
    }
    return fmt::to_string(out);
}

const ChannelConsole* Console::channel(std::uint32_t channel) const
{
    const auto found = m_channels.find(channel);
    return found == m_channels.end() ? nullptr : &found->second;
}

void Console::append(Ring& ring, ConsoleEntry entry)
{
    entry.text = protocol::text::clean(entry.text, MAX_TEXT_BYTES);
    const std::uint64_t number = m_next;
    m_next = plus(m_next, 1);
    m_entries_changed = true;
    ring.add({ number, std::move(entry) });
}

Counts& Console::counts_of(std::uint32_t channel)
{
    m_counts_changed = true;
    return m_channels[channel].counts;
}

void Console::log(
    std::optional<std::uint32_t> channel, Level level, std::uint64_t time_ms, std::string_view text)
{
    Ring& ring = channel ? m_channels[*channel].rings[interface_types::console::TAB_LOG] : m_log;
    append(ring, { std::string(text), time_ms, level, interface_types::console::TAB_LOG });
}

void Console::add(std::uint32_t channel, std::uint8_t tab, std::uint64_t time_ms, std::string_view text)
{
    if (tab >= interface_types::console::ENTRY_TABS) return; // no such tab keeps lines
    append(m_channels[channel].rings[tab], { std::string(text), time_ms, Level::Information, tab });
}

void Console::packets(
    std::uint32_t channel, std::uint64_t time_ms, Delivery delivery, std::span<const std::uint8_t> data)
{
    const std::size_t whole = data.size() / PACKET_BYTES;
    const std::size_t first = whole > MAX_SHOWN_PACKETS ? whole - MAX_SHOWN_PACKETS : 0;
    auto& ring = m_channels[channel].rings[interface_types::console::TAB_PACKETS];
    for (std::size_t i = first; i < whole; ++i) {
        const auto packet = data.subspan(i * PACKET_BYTES).first<PACKET_BYTES>();
        append(ring,
            { packet_text(delivery, packet), time_ms, Level::Information,
                interface_types::console::TAB_PACKETS });
    }
}

void Console::received(
    std::uint32_t channel, Delivery delivery, bool teletext, std::span<const std::uint8_t> data)
{
    Counts& counts = counts_of(channel);
    if (delivery == Delivery::Pushed) {
        counts.push_messages = plus(counts.push_messages, 1);
        counts.push_bytes = plus(counts.push_bytes, data.size());
    }
    if (!teletext) return;
    for (std::size_t at = 0; at + PACKET_BYTES <= data.size(); at += PACKET_BYTES) {
        const auto packet = data.subspan(at).first<PACKET_BYTES>();
        counts.packets = plus(counts.packets, 1);
        if (!is_data_line(packet)) continue;
        if (brimtal_input::carriage::is_input_packet(packet))
            counts.cursor_packets = plus(counts.cursor_packets, 1);
        else
            counts.audio_packets = plus(counts.audio_packets, 1);
    }
}

void Console::fetched(std::uint32_t channel, std::uint64_t bytes)
{
    Counts& counts = counts_of(channel);
    counts.fetch_requests = plus(counts.fetch_requests, 1);
    counts.fetch_bytes = plus(counts.fetch_bytes, bytes);
}

void Console::sent(std::uint32_t channel, std::uint64_t bytes)
{
    Counts& counts = counts_of(channel);
    counts.input_events = plus(counts.input_events, 1);
    counts.input_bytes = plus(counts.input_bytes, bytes);
}

void Console::connected(std::uint32_t channel)
{
    Counts& counts = counts_of(channel);
    counts.push_connections = plus(counts.push_connections, 1);
}

void Console::page(std::uint32_t channel, bool arrived)
{
    Counts& counts = counts_of(channel);
    auto& counter = arrived ? counts.pages_arrived : counts.page_changes;
    counter = plus(counter, 1);
}

void Console::forget(std::uint32_t channel)
{
    m_channels.erase(channel);
    m_entries_changed = true;
}

void Console::set_shown(bool shown)
{
    m_shown = shown;
    m_sent_upto.reset();
    m_entries_changed = true;
}

std::vector<ConsoleUpdate> Console::updates(std::optional<std::uint32_t> channel)
{
    if (!channel || !m_shown) return {};
    const bool continuing = m_sent_upto && m_sent_upto->channel == *channel;
    if (continuing && !m_entries_changed && !m_counts_changed) return {};

    const auto* record = this->channel(*channel);
    std::optional<std::vector<Figure>> figures;
    if (!continuing || m_counts_changed) figures = (record ? record->counts : Counts {}).stats();
    m_entries_changed = false;
    m_counts_changed = false;

    const std::uint64_t after = continuing ? m_sent_upto->number : 0;
    std::vector<const NumberedEntry*> taken;
    const auto take = [&](const Ring& ring) {
        for (const auto& entry : ring.entries()) {
            if (!continuing || entry.number > after) taken.push_back(&entry);
        }
    };
    if (record) {
        for (const auto& ring : record->rings)
            take(ring);
    }
    take(m_log);
    std::ranges::sort(taken, {}, &NumberedEntry::number);

    m_sent_upto = SentUpto { *channel, taken.empty() ? after : taken.back()->number };

    std::vector<ConsoleUpdate> batches;
    for (std::size_t at = 0; at < taken.size(); at += MAX_UPDATE_ENTRIES) {
        ConsoleUpdate update { .channel = *channel, .reset = batches.empty() && !continuing };
        const std::size_t end = std::min(taken.size(), at + MAX_UPDATE_ENTRIES);
        for (std::size_t i = at; i < end; ++i)
            update.entries.push_back(*taken[i]);
        batches.push_back(std::move(update));
    }
    if (batches.empty() && (!continuing || figures))
        batches.push_back(ConsoleUpdate { .channel = *channel, .reset = !continuing });
    if (figures && !batches.empty()) batches.back().figures = std::move(figures);
    return batches;
}

} // namespace brimtal::console
