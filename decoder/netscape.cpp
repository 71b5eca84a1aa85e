/*
 * Reads a bookmark export in one pass over its bytes, without building a tree. `read` cuts the
 * input into text runs, comments and tags; text reaches the Reader's buffer only while a title or
 * link is being captured, and tags drive `open` and `close`, which append the entries. The
 * Reader's `depth` and `plain` counters follow the nested lists so that folder ends match folder
 * starts. Text that is kept is repaired to valid UTF-8, has its references decoded and its white
 * space folded.
 */
#include "decoder/netscape.hpp"

#include "brimtal_base/characters.hpp"
#include "protocol/text.hpp"

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace decoder::netscape {

namespace {

namespace entries = protocol::decoder::bookmarks;

constexpr std::size_t MAX_NAME_BYTES = entries::MAX_NAME_BYTES;
constexpr std::size_t MAX_ADDRESS_BYTES = entries::MAX_ADDRESS_BYTES;
// A character reference ends with its semicolon this many characters after the ampersand at most.
constexpr std::size_t REFERENCE_REACH = 9;

// The ASCII blanks that separate the parts of a tag. Wider Unicode white space matters only in
// kept text, where `normalized` deals with it.
bool is_blank(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_letters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The code point a reference's body (between "&" and ";") names.
std::optional<char32_t> reference(std::string_view body)
{
    static constexpr std::array<std::pair<std::string_view, char32_t>, 6> NAMED { {
        { "lt", U'<' },
        { "gt", U'>' },
        { "amp", U'&' },
        { "quot", U'"' },
        { "apos", U'\'' },
        { "nbsp", U' ' },
    } };
    for (const auto& [named, c] : NAMED)
        if (body == named) return c;
    // Two characters at least, so `digits` has a first one to look at below.
    if (body.size() < 2 || body[0] != '#') return std::nullopt;
    std::string_view digits = body.substr(1);
    unsigned base = 10;
    if (digits[0] == 'x' || digits[0] == 'X') {
        base = 16;
        digits.remove_prefix(1);
    } else if (digits[0] == '+') {
        // A plus sign before decimal digits is accepted: "#+65" names the same character as "#65".
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && lower(c) >= 'a' && lower(c) <= 'f')
            digit = static_cast<unsigned>(lower(c) - 'a' + 10);
        else
            return std::nullopt;
        value = value * base + digit;
        // Tested after each digit, so the value entering the next round is at most 0x10FFFF, and
        // that times 16 plus 15 still fits in 32 bits.
        if (value > 0x10FFFF) return std::nullopt;
    }
    // Surrogates are not characters and have no UTF-8 form. The caller then leaves the reference
    // in the text as it was written.
    if (value >= 0xD800 && value <= 0xDFFF) return std::nullopt;
    return static_cast<char32_t>(value);
}

// A text buffer with a byte limit: what does not fit is dropped, never half
// a character.
struct Buffer {
    std::string text;
    std::size_t limit = MAX_NAME_BYTES;
    // Set once a piece did not fit whole. `put` ignores whatever comes later, so a short piece
    // cannot slip in behind the gap.
    bool full = false;

    void clear()
    {
        text.clear();
        full = false;
    }
    void put(std::string_view piece)
    {
        if (full) return;
        if (text.size() + piece.size() <= limit) {
            text.append(piece);
            return;
        }
        text.append(protocol::text::truncate_utf8(piece, limit - text.size()));
        full = true;
    }
    // Copies the text with its character references decoded.
    void add(std::string_view from)
    {
        std::size_t start = 0;
        for (std::size_t at = from.find('&'); at != std::string_view::npos && !full;
             at = from.find('&', at + 1)) {
            // Nine characters are just enough for "#x10FFFF;". A lone ampersand thus costs a short
            // search, not one to the end of the text.
            const std::size_t end = from.substr(at + 1, REFERENCE_REACH).find(';');
            if (end == std::string_view::npos) continue;
            const std::optional<char32_t> c = reference(from.substr(at + 1, end));
            if (!c) continue;
            put(from.substr(start, at - start));
            std::string one;
            protocol::text::append_utf8(one, *c);
            put(one);
            // In "R&#38;B", `at` is 1 and `end` is 3, so `start` becomes 6, the B, and the search
            // goes on from there. The decoded ampersand is not looked at again, so it cannot begin
            // a second reference.
            start = at + 1 + end + 1;
            at = start - 1;
        }
        if (start < from.size()) put(from.substr(start));
    }
};

// The code point at `at` of valid UTF-8 text, and its length.
std::pair<char32_t, std::size_t> code_point(std::string_view text, std::size_t at)
{
    const auto b = static_cast<unsigned char>(text[at]);
    // The lead byte gives the length: 0xC3 0xA9 has length 2, and (0x03 << 6) | 0x29 makes 0xE9.
    // `at` must be inside the text.
    std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    length = std::min(length, text.size() - at);
    char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t i = 1; i < length; ++i)
        c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return { c, length };
}

// The pieces between Unicode white space, joined by single spaces.
std::string normalized(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool gap = false;
    for (std::size_t at = 0; at < text.size();) {
        const auto [c, length] = code_point(text, at);
        if (brimtal_base::characters::is_white_space(c)) {
            gap = true;
        } else {
            // White space only raises `gap`; the space itself is written ahead of the next other
            // character, so none ends up at the front or the back.
            if (gap && !out.empty()) out.push_back(' ');
            gap = false;
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

// The file is scanned as it came: the markup is ASCII, and a byte that is
// not valid UTF-8 is never one of its characters, so only the texts kept
// (captured text, href values) are decoded, with each bad sequence
// replaced. Gives `raw` itself when it is valid, else its repair in
// `repaired`.
std::string_view valid_text(std::string_view raw, std::string& repaired)
{
    if (protocol::text::is_utf8(raw)) return raw;
    // The result may be a view into `repaired`, so the caller must keep that string unchanged for
    // as long as it uses the view.
    repaired
        = protocol::text::decode_lossy({ reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size() });
    return repaired;
}

// The address the first href attribute of an A tag gives, if any. `rest`
// is the tag after its name.
std::optional<std::string> href(std::string_view rest)
{
    std::size_t at = 0;
    const auto skip_blanks = [&] {
        while (at < rest.size() && is_blank(rest[at]))
            ++at;
    };
    while (at < rest.size()) {
        while (at < rest.size() && (is_blank(rest[at]) || rest[at] == '/'))
            ++at;
        if (at >= rest.size()) break;
        const std::size_t name_start = at;
        // A stray "=" gives an empty name, but it is stepped over below, so each round moves
        // forward and the loop ends.
        while (at < rest.size() && !is_blank(rest[at]) && rest[at] != '=')
            ++at;
        const std::string_view attribute = rest.substr(name_start, at - name_start);
        skip_blanks();
        std::string_view value;
        if (at < rest.size() && rest[at] == '=') {
            ++at;
            skip_blanks();
            if (at < rest.size() && (rest[at] == '"' || rest[at] == '\'')) {
                const char quote = rest[at++];
                // Without a closing quote the value runs to the end of the tag.
                const std::size_t end = std::min(rest.find(quote, at), rest.size());
                value = rest.substr(at, end - at);
                at = end < rest.size() ? end + 1 : end;
            } else {
                const std::size_t start = at;
                while (at < rest.size() && !is_blank(rest[at]))
                    ++at;
                value = rest.substr(start, at - start);
            }
        }
        // The name is tested only after the value has been passed over, so text like "href="
        // inside another attribute's quoted value is not taken for an attribute.
        if (!same_letters(attribute, "href")) continue;
        std::string repaired;
        value = valid_text(value, repaired);
        // An address that is too long is refused, not cut, since a cut one would lead elsewhere. A
        // reference is longer than the character it names, so a value that passes here cannot
        // overflow the buffer when decoded.
        if (value.size() > MAX_ADDRESS_BYTES) return std::nullopt;
        Buffer decoded { .text = {}, .limit = MAX_ADDRESS_BYTES, .full = false };
        decoded.add(value);
        std::string address = normalized(decoded.text);
        if (address.empty()) return std::nullopt;
        return address;
    }
    return std::nullopt;
}

// What the text between tags is being collected for; with None it is dropped. Both kinds share one
// buffer, so starting one discards the text of the other.
enum class Capture : std::uint8_t { None, Title, Link };

struct Reader {
    Read result {};
    // The open DLs: `depth` of them opened a folder, and above the folder at
    // each depth (the file's top at 0) `plain[depth]` more opened none. So
    // the innermost open DL is a plain one while plain[depth] > 0.
    std::array<std::size_t, MAX_DEPTH + 1> plain {};
    // Stays from 0 to MAX_DEPTH: `open` tests the limit before raising it and `close` tests for 0
    // before lowering it. That keeps `plain[depth]` inside the array.
    std::size_t depth = 0;
    // Folders and bookmarks appended so far. Folder ends are not counted, so a folder can still be
    // closed once MAX_ENTRIES is reached.
    std::size_t made = 0;
    // The title of the last finished H3, waiting for a DL to turn it into a folder. Another H3
    // before that DL replaces it.
    std::optional<std::string> pending {};
    Buffer buffer {};
    Capture capture = Capture::None;
    // Set by an opening A tag and empty when that has no usable href, in which case the link is
    // counted as skipped at its closing tag.
    std::optional<std::string> address {};

    void skip()
    {
        if (result.skipped < std::numeric_limits<std::uint32_t>::max()) ++result.skipped;
    }
    void open(std::string_view name, std::string_view rest)
    {
        if (same_letters(name, "a")) {
            address = href(rest);
            capture = Capture::Link;
            buffer.clear();
        } else if (same_letters(name, "h3")) {
            capture = Capture::Title;
            buffer.clear();
        } else if (same_letters(name, "dl")) {
            // Taken even when a limit refuses the folder, so that a DL nested inside cannot claim
            // the same title.
            const std::optional<std::string> title = std::exchange(pending, std::nullopt);
            if (title && depth < MAX_DEPTH && made < MAX_ENTRIES) {
                result.entries.push_back(entries::Folder { *title });
                ++made;
                // `plain` is 0 at the new depth, because `close` leaves a folder only after its
                // count there has gone back to 0.
                ++depth;
                return;
            }
            if (title) skip();
            // The contents of a refused folder are still read and land in the enclosing folder;
            // only the folder itself counts as skipped.
            ++plain[depth];
        }
    }
    void close(std::string_view name)
    {
        if (same_letters(name, "a")) {
            if (capture == Capture::Link) {
                capture = Capture::None;
                if (address && made < MAX_ENTRIES) {
                    result.entries.push_back(
                        entries::Bookmark { normalized(buffer.text), std::move(*address) });
                    ++made;
                } else {
                    skip();
                }
                address.reset();
            } else if (capture == Capture::Title) {
                capture = Capture::None;
            }
        } else if (same_letters(name, "h3")) {
            if (capture == Capture::Title) {
                capture = Capture::None;
                pending = normalized(buffer.text);
            }
        } else if (same_letters(name, "dl")) {
            // With an untitled list inside a titled one, `depth` is 1 and `plain[1]` is 1. The
            // first closing DL lowers `plain[1]`, the second ends the folder, and a further one
            // with nothing open is ignored.
            if (plain[depth] > 0) {
                --plain[depth];
            } else if (depth > 0) {
                result.entries.emplace_back(std::in_place_type<entries::EndFolder>);
                --depth;
            }
        }
    }
    void finish()
    {
        // Lists the input left open get their ends here, so starts and ends balance in the result.
        for (; depth > 0; --depth)
            result.entries.emplace_back(std::in_place_type<entries::EndFolder>);
        if (capture == Capture::Link) skip();
    }
    void tag(std::string_view inside)
    {
        const bool closing = !inside.empty() && inside[0] == '/';
        if (closing) inside.remove_prefix(1);
        std::size_t end = 0;
        while (end < inside.size() && !is_blank(inside[end]) && inside[end] != '/')
            ++end;
        const std::string_view name = inside.substr(0, end);
        if (closing)
            close(name);
        else
            open(name, inside.substr(end));
    }
};

// Where the tag that starts after "<" at `from` ends: its ">", outside
// quotes. A quoted value (an inline icon may be kilobytes) is passed over
// with one search for its closing quote.
std::size_t tag_end(std::string_view text, std::size_t from)
{
    for (std::size_t at = from; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '>') return at;
        if (c == '"' || c == '\'') {
            at = text.find(c, at + 1);
            // A quote that is never closed leaves the tag without an end; `read` then takes the
            // rest of the input as that tag.
            if (at == std::string_view::npos) return at;
        }
    }
    return std::string_view::npos;
}

} // namespace

std::string_view name(ReadError error)
{
    switch (error) {
    case ReadError::NotNetscape:
        return "NotNetscape";
    case ReadError::TooLarge:
        return "TooLarge";
    }
    return "NotNetscape";
}

std::expected<Read, ReadError> read(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > MAX_FILE_BYTES) return std::unexpected(ReadError::TooLarge);
    if (!protocol::decoder::bookmarks::is_netscape_bookmarks(bytes))
        return std::unexpected(ReadError::NotNetscape);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    Reader reader;
    std::string repaired;
    std::size_t position = 0;
    for (;;) {
        const std::size_t lt = text.find('<', position);
        // Runs on both sides of an inner tag are joined: "Foo", a B tag and "bar" inside a link
        // give "Foobar".
        if (reader.capture != Capture::None)
            reader.buffer.add(valid_text(
                text.substr(position, lt == std::string_view::npos ? text.size() - position : lt - position),
                repaired));
        if (lt == std::string_view::npos) break;
        if (text.substr(lt + 1, 3) == "!--") {
            // The search begins after the four opening characters, so their dashes cannot count as
            // part of the closing mark. A comment inside a title or link does not end its capture.
            const std::size_t end = text.find("-->", lt + 4);
            position = end == std::string_view::npos ? text.size() : end + 3;
            continue;
        }
        const std::size_t gt = tag_end(text, lt + 1);
        const std::size_t end = gt == std::string_view::npos ? text.size() : gt;
        reader.tag(text.substr(lt + 1, end - lt - 1));
        position = gt == std::string_view::npos ? text.size() : gt + 1;
    }
    reader.finish();
    return std::move(reader.result);
}

} // namespace decoder::netscape
