/*
 * Turns the bytes of a state file into a State in one forward pass. The text is checked as a whole
 * first, then the header line picks the format, and the remaining lines are matched in a fixed
 * order. An optional line is peeked at and taken only if its keyword fits, so an absent one leaves
 * the line for the next check. Whatever is left at the end must be bad versions. A refusal at any
 * point returns no partial State.
 */
#include "update/state.hpp"

#include "brimtal_base/try.hpp"
#include "protocol/text.hpp"

#include <algorithm>

namespace update::state {

namespace {

using version::Version;

// Serves State::parse only; parse_trial returns another expected type and builds its refusals
// itself.
std::expected<State, Refused> refuse(FixedText message)
{
    return std::unexpected(Refused { message });
}

// The lines of a text, without their line feeds, one at a time.
class Lines {
public:
    // Even an empty text holds one line, the empty one. The views handed out point into the
    // caller's bytes.
    explicit Lines(std::string_view text)
        : m_rest(text)
        , m_done(false)
    {
    }

    [[nodiscard]] std::optional<std::string_view> peek() const
    {
        if (m_done) return std::nullopt;
        // On the last line find gives npos, and substr cuts that down to what is left.
        return m_rest.substr(0, m_rest.find('\n'));
    }

    // Needs its own flag for the end, because an empty rest can also mean that one last empty line
    // is still to come.
    void take()
    {
        std::size_t end = m_rest.find('\n');
        if (end == std::string_view::npos) {
            m_done = true;
            m_rest = {};
            return;
        }
        m_rest.remove_prefix(end + 1);
    }

private:
    std::string_view m_rest;
    bool m_done;
};

// The rest of the line after its keyword, when the line begins with it.
std::optional<std::string_view> after(std::optional<std::string_view> line, std::string_view keyword)
{
    // Callers include the trailing space in the keyword, so "current1.2.3" does not match "current
    // ".
    if (!line || !line->starts_with(keyword)) return std::nullopt;
    return line->substr(keyword.size());
}

// A count field: one character that is a digit from 0 to max.
std::optional<std::uint8_t> small_count(std::string_view field, char max)
{
    // The size test comes first, as an empty field has no field[0]. "03" is refused for its
    // length, and "4" when max is '3'.
    if (field.size() != 1 || field[0] < '0' || field[0] > max) return std::nullopt;
    return static_cast<std::uint8_t>(field[0] - '0');
}

enum class Format : std::uint8_t { One = 1, Two = 2 };

std::expected<Trial, Refused> parse_trial(std::string_view fields_text, Format format)
{
    // Fields are split at every single space, so two spaces make an empty field.
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        std::size_t space = fields_text.find(' ', start);
        // For the last field space is npos; the count is then past the end and substr stops at the
        // end of the text. After a trailing space start equals the size, which substr allows,
        // giving an empty field.
        fields.push_back(fields_text.substr(start, space - start));
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    // Format 2 takes "1.3.0 1 0 1", format 1 just "1.3.0 1"; either form under the other header is
    // refused.
    std::size_t wanted = format == Format::Two ? 4 : 2;
    if (fields.size() != wanted) return std::unexpected(Refused { "a trial line that is not one" });

    Trial trial;
    auto v = Version::parse(fields[0]);
    if (!v) return std::unexpected(Refused { "a trial version that is not one" });
    trial.version = *v;
    auto failed = small_count(fields[1], '3');
    if (!failed) return std::unexpected(Refused { "a count of failed starts that is not one" });
    trial.failed_starts = *failed;
    // A format 1 trial keeps the defaults: never_started 0 and running false.
    if (format == Format::One) return trial;

    auto never = small_count(fields[2], '4');
    if (!never) return std::unexpected(Refused { "a count of starts that never started that is not one" });
    trial.never_started = *never;
    if (fields[3] != "0" && fields[3] != "1")
        return std::unexpected(Refused { "a trial's running mark that is not one" });
    trial.running = fields[3] == "1";
    return trial;
}

} // namespace

std::expected<State, Refused> State::parse(std::span<const std::uint8_t> bytes)
{
    // Comes first, so that the work of the later checks is bounded.
    if (bytes.size() > MAX_STATE_BYTES) return refuse("the state file is too long");
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!protocol::text::is_utf8(text)) return refuse("the state file is not text");
    if (text.empty() || text.back() != '\n') return refuse("the state file does not end its last line");
    // Without this Lines would give an extra empty line after the last one, and the loop over bad
    // versions would refuse it.
    text.remove_suffix(1);
    Lines lines(text);

    auto first = lines.peek();
    Format format;
    // The whole line must match, so a trailing space or a carriage return is refused.
    if (first == "brimtal-state 2")
        format = Format::Two;
    else if (first == "brimtal-state 1")
        format = Format::One;
    else
        return refuse("not a state file of this format");
    lines.take();

    State state;
    auto current = after(lines.peek(), "current ");
    auto current_version = current ? Version::parse(*current) : std::nullopt;
    if (!current_version) return refuse("no current version");
    state.current = *current_version;
    lines.take();

    // The order is part of the format: a "previous" line after the trial, or a second one, is left
    // for the last loop and refused there.
    if (auto previous = after(lines.peek(), "previous ")) {
        state.previous = Version::parse(*previous);
        if (!state.previous) return refuse("a previous version that is not one");
        lines.take();
    }
    if (auto trial = after(lines.peek(), "trial ")) {
        state.trial = TRY(parse_trial(*trial, format));
        lines.take();
    }
    if (auto rolled_back = after(lines.peek(), "rolled-back ")) {
        state.rolled_back = Version::parse(*rolled_back);
        if (!state.rolled_back) return refuse("a rolled-back version that is not one");
        lines.take();
    }
    // The line must be taken before the next peek, or the loop would see the same line again. An
    // empty line is still a line here and is refused.
    for (auto line = lines.peek(); line; lines.take(), line = lines.peek()) {
        // Tested before the line is read, so a 33rd line is refused whatever it says.
        if (state.bad.size() == MAX_BAD_VERSIONS) return refuse("too many bad versions");
        auto bad = after(line, "bad ");
        auto bad_version = bad ? Version::parse(*bad) : std::nullopt;
        if (!bad_version) return refuse("a line that is not a bad version");
        // Comparing with the last entry is enough, since those before it are already in order.
        // 1.2.4 followed by 1.2.4 or by 1.2.3 is refused.
        if (!state.bad.empty() && *bad_version <= state.bad.back())
            return refuse("the bad versions are not each once in order");
        state.bad.push_back(*bad_version);
    }
    return state;
}

Version State::running() const
{
    return trial ? trial->version : current;
}

bool State::is_bad(Version v) const
{
    return std::ranges::find(bad, v) != bad.end();
}

} // namespace update::state
