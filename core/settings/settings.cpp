/*
 * Reads and writes the settings text: a version line, then a keyword and its value on each line.
 * load fetches the file and gives its text to read, which starts from the defaults and hands the
 * lines to apply; a refused line is noted in the dropped list and the others still count. text
 * writes the same keywords back, and save stores the result. The grammar thus stands in both apply
 * and text, and a change to one needs its match in the other.
 */
#include "core/settings/settings.hpp"

#include "brimtal_base/lines.hpp"
#include "core/address/address.hpp"
#include "core/private_file.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <limits>

namespace brimtal::settings {

namespace {

// One or more ASCII digits after at most one "+", with a value of at most `max`.
std::optional<std::uint64_t> number(std::string_view text, std::uint64_t max)
{
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so a long run of digits cannot wrap around: with a max of 100,
        // "1000" is refused at its fourth digit. This needs a max below about a tenth of the
        // 64-bit range, as the limits used here are.
        if (value > max) return std::nullopt;
    }
    return value;
}

std::optional<bool> on_off(std::string_view value)
{
    if (value == "on") return true;
    if (value == "off") return false;
    return std::nullopt;
}

// Splits at every single space and keeps empty parts, so "a  b" with two spaces gives three. Even
// an empty text gives one empty part, which is why callers may read parts[0] without a test. The
// parts are views into the given text and must not outlive it.
std::vector<std::string_view> split_spaces(std::string_view text)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const auto space = text.find(' ');
        parts.push_back(text.substr(0, space));
        if (space == std::string_view::npos) return parts;
        text.remove_prefix(space + 1);
    }
}

// Applies one line; false when its value breaks the keyword's rule.
bool apply(Settings& settings, std::string_view keyword, std::string_view value)
{
    // A keyword that comes twice takes its later valid value; only allow-local and cookie-block
    // add to what is there. Each branch checks the whole value before it assigns, so a refused
    // line changes nothing.
    if (keyword == "home") {
        auto home = checked_address(value);
        if (!home) return false;
        settings.home = std::move(*home);
        return true;
    }
    if (keyword == "sound" || keyword == "bar" || keyword == "restore" || keyword == "updates") {
        const auto flag = on_off(value);
        if (!flag) return false;
        (keyword == "sound"            ? settings.sound
                : keyword == "bar"     ? settings.bar
                : keyword == "restore" ? settings.restore
                                       : settings.updates)
            = *flag;
        return true;
    }
    if (keyword == "volume") {
        const auto volume = number(value, MAX_VOLUME);
        if (!volume) return false;
        settings.volume = static_cast<std::uint8_t>(*volume);
        return true;
    }
    if (keyword == "cookies") {
        if (value == "keep")
            settings.cookies = cookies::Mode::Keep;
        else if (value == "close")
            settings.cookies = cookies::Mode::Close;
        else if (value == "block")
            settings.cookies = cookies::Mode::Block;
        else
            return false;
        return true;
    }
    if (keyword == "remote") {
        const auto parts = split_spaces(value);
        if (parts.size() > 3) return false;
        // The count matters as much as the word: "hidden 3", or "hidden" with a space after it, is
        // refused.
        if (parts[0] == "hidden" && parts.size() == 1) {
            settings.remote.place = RemotePlace::Hidden {};
            return true;
        }
        if (parts[0] == "docked" && parts.size() == 1) {
            settings.remote.place = RemotePlace::Docked {};
            return true;
        }
        if (parts[0] != "floating" || parts.size() != 3) return false;
        const auto x = number(parts[1], MAX_REMOTE_COORDINATE);
        const auto y = number(parts[2], MAX_REMOTE_COORDINATE);
        if (!x || !y) return false;
        settings.remote.place
            = RemotePlace::Floating { static_cast<std::uint16_t>(*x), static_cast<std::uint16_t>(*y) };
        return true;
    }
    if (keyword == "proxy") {
        const auto parts = split_spaces(value);
        if (parts.size() != 3) return false;
        // The limit of 65535 makes the cast below lossless. Whether the port, the kind and the
        // host make a usable proxy is left to from_parts.
        const auto port = number(parts[2], std::numeric_limits<std::uint16_t>::max());
        if (!port) return false;
        auto proxy = proxy::Proxy::from_parts(parts[0], parts[1], static_cast<std::uint16_t>(*port));
        if (!proxy) return false;
        settings.proxy = std::move(*proxy);
        return true;
    }
    if (keyword == "allow-local") {
        const auto address = ip_address(value);
        // The list holds parsed addresses, so a second spelling of an address already there counts
        // as a duplicate. With the list full, further lines are refused and the earlier ones stay.
        if (!address || !is_local(*address) || settings.allow_local.size() >= MAX_ALLOW_LOCAL
            || std::ranges::find(settings.allow_local, *address) != settings.allow_local.end())
            return false;
        settings.allow_local.push_back(*address);
        return true;
    }
    if (keyword == "cookie-block") {
        const auto channel = cookies::Channel::of(value);
        // The value must already be the exact key that Channel::of derives from it. Another
        // spelling is refused, not converted, so the duplicate test can compare plain text.
        if (!channel || channel->key != value || settings.cookie_block.size() >= MAX_COOKIE_BLOCK
            || std::ranges::find(settings.cookie_block, value) != settings.cookie_block.end())
            return false;
        settings.cookie_block.emplace_back(value);
        return true;
    }
    // An unknown keyword ends here and is reported like a wrong value.
    return false;
}

} // namespace

std::optional<std::string> checked_address(std::string_view text)
{
    if (text == "brimtal:home") return std::string(text);
    auto parsed = address::parse(text);
    if (!parsed) return std::nullopt;
    return std::string(parsed->channel_text());
}

Settings::Read Settings::read(std::string_view text)
{
    Read result;
    // A text over the limit is not read in part: the result is the defaults and one note.
    if (text.size() > dropped::SETTINGS_LIMIT_BYTES) {
        result.dropped.add(dropped::settings_too_long());
        return result;
    }
    std::string_view rest = text;
    // Without the exact version line nothing after it is interpreted, and the defaults stand.
    if (brimtal_base::take_line(rest) != FIRST_LINE) {
        result.dropped.add(dropped::settings_no_version_line());
        return result;
    }
    // Counting starts at 2 because the version line has been taken. Empty lines are skipped but
    // still counted, so a wrong line after the version line and one empty line is reported as 3,
    // as an editor would number it.
    for (std::uint64_t number = 2; !rest.empty(); ++number) {
        const std::string_view line = brimtal_base::take_line(rest);
        if (line.empty()) continue;
        // Only the first space separates, so "remote floating 10 20" keeps "floating 10 20" as its
        // value. A line without a space is all keyword with an empty value.
        const auto space = line.find(' ');
        const std::string_view keyword = line.substr(0, space);
        const std::string_view value
            = space == std::string_view::npos ? std::string_view {} : line.substr(space + 1);
        // The length is tested first, so an overlong line never reaches apply.
        if (line.size() > MAX_LINE_BYTES || !apply(result.settings, keyword, value))
            result.dropped.add(dropped::settings_line(number));
    }
    return result;
}

std::expected<Settings::Loaded, update::profile::PrepareError> Settings::load(
    const std::filesystem::path& folder)
{
    auto prepared = update::profile::prepare(folder, "settings", 1, dropped::SETTINGS_LIMIT_BYTES);
    if (!prepared) return std::unexpected(prepared.error());
    auto bounded = private_file::read_bounded(prepared->path, dropped::SETTINGS_LIMIT_BYTES);
    if (!bounded) return std::unexpected(update::profile::PrepareError { bounded.error(), 1 });
    Loaded loaded;
    // Only a failed preparation or read is an error to the caller. A file that is too long gives
    // the defaults with a note, and an outcome that is neither too long nor a text gives the
    // defaults alone.
    if (std::holds_alternative<private_file::Bounded::TooLong>(bounded->outcome)) {
        loaded.dropped.add(dropped::settings_too_long());
    } else if (const auto* text = std::get_if<private_file::Bounded::Text>(&bounded->outcome)) {
        auto read = Settings::read(text->text);
        loaded.settings = std::move(read.settings);
        loaded.dropped = std::move(read.dropped);
    }
    return loaded;
}

std::string Settings::text() const
{
    const auto flag = [](bool on) { return on ? "on" : "off"; };
    // volume is a std::uint8_t, which fmt prints as a number and not as a character.
    std::string out
        = fmt::format("{}\nhome {}\nsound {}\nvolume {}\n", FIRST_LINE, home, flag(sound), volume);
    // No value stands for "no proxy"; leaving the line out says it, since read starts from
    // defaults without one.
    if (proxy)
        out += fmt::format("proxy {} {} {}\n", proxy::kind_text(proxy->kind), proxy->host, proxy->port);
    for (const IpAddress& address : allow_local)
        out += fmt::format("allow-local {}\n", ip_text(address));
    out += fmt::format("bar {}\nrestore {}\n", flag(bar), flag(restore));
    if (std::holds_alternative<RemotePlace::Hidden>(remote.place))
        out += "remote hidden\n";
    else if (std::holds_alternative<RemotePlace::Docked>(remote.place))
        out += "remote docked\n";
    else {
        // The two other places are ruled out above. A fourth alternative in the variant would make
        // std::get throw here.
        const auto& floating = std::get<RemotePlace::Floating>(remote.place);
        out += fmt::format("remote floating {} {}\n", floating.x, floating.y);
    }
    out += fmt::format("updates {}\n", flag(updates));
    switch (cookies) {
    case cookies::Mode::Keep:
        out += "cookies keep\n";
        break;
    case cookies::Mode::Close:
        out += "cookies close\n";
        break;
    case cookies::Mode::Block:
        out += "cookies block\n";
        break;
    }
    for (const std::string& key : cookie_block)
        out += fmt::format("cookie-block {}\n", key);
    return out;
}

std::expected<void, private_file::FileError> Settings::save(const std::filesystem::path& folder) const
{
    return private_file::write_atomically(folder, FILE_NAME, TEMPORARY_NAME, text());
}

} // namespace brimtal::settings
