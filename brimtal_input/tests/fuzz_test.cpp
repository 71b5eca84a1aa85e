// Seeded random inputs for the event decoder and the record readers: no
// input may crash them or make them read past the bytes given (the buffers
// are exact-size heap copies, so the sanitizer build catches any overrun),
// and whatever they accept must encode again and read back equal. The seed
// is printed on failure; BRIMTAL_FUZZ_SEED replays one and
// BRIMTAL_FUZZ_ITERATIONS runs more (a million: BRIMTAL_FUZZ_ITERATIONS=1000000).
#include "brimtal_base/testing/seeded_runs.hpp"
#include "brimtal_input/control.hpp"
#include "brimtal_input/cursor.hpp"
#include "brimtal_input/event/decode.hpp"
#include "brimtal_input/event/encode.hpp"
#include "support.hpp"

#include <array>
#include <cstdlib>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>

namespace brimtal_input {
namespace fuzz_test {
namespace {

using event::InputEvent;
using Bytes = std::vector<std::uint8_t>;

using brimtal_base::testing::fuzz_iterations;
using brimtal_base::testing::fuzz_seed;

// An exact-size heap copy: a read past its end is a sanitizer failure.
struct Exact {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;

    // An empty input still gets a one-byte allocation, but size stays 0, so span() comes out
    // empty.
    explicit Exact(const Bytes& bytes)
        : data(new std::uint8_t[bytes.size() == 0 ? 1 : bytes.size()])
        , size(bytes.size())
    {
        std::copy(bytes.begin(), bytes.end(), data.get());
    }
    std::span<const std::uint8_t> span() const { return { data.get(), size }; }
};

// Makes the random inputs. The events refer to texts and bodies, so they stay usable until a test
// clears those two at the start of its next round. Draws come from one engine in sequence: adding,
// removing or reordering a draw changes what a given seed produces from there on.
struct Generator {
    std::mt19937 random;
    // Storage for the texts and bodies the events refer to (a deque never
    // moves what it holds).
    std::deque<std::string> texts;
    std::deque<Bytes> bodies;

    // Gives 0 to n - 1. n must be at least 1: with 0 the subtraction wraps and the whole 32-bit
    // range comes back. How the distribution uses the engine is left to the standard library, so a
    // seed is sure to replay the same inputs just under the same library.
    std::uint32_t below(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random); }
    bool chance(unsigned percent) { return below(100) < percent; }
    std::uint8_t byte() { return static_cast<std::uint8_t>(below(256)); }

    // Numbers near the edges that matter: small, around the limits, huge.
    std::uint32_t number()
    {
        // The four ranges are equally likely: 0 to 129, across the step from one to two varint
        // bytes at 128; up to 16,383, the largest two-byte varint; the full 32 bits; and the top
        // four values, 0xFFFFFFFC to 0xFFFFFFFF.
        switch (below(4)) {
        case 0:
            return below(130);
        case 1:
            return below(0x4000);
        case 2:
            return static_cast<std::uint32_t>(random());
        default:
            return 0xFFFFFFFFu - below(4);
        }
    }

    char32_t character()
    {
        static constexpr char32_t samples[] = { U'a', U'Z', U' ', U'~', U'\u00A0', U'\u00E9', U'\u20AC', U'\uFFFD',
            U'\U0001F600', U'\U0010FFFF', U'\u0085', U'\t', U'\u007F' };
        return samples[below(std::size(samples))];
    }

    // The limit counts characters, not bytes: text(8) gives 0 to 8 characters and up to 32 bytes.
    std::string_view text(std::size_t max_characters)
    {
        std::string s;
        const auto n = below(static_cast<std::uint32_t>(max_characters + 1));
        for (std::uint32_t i = 0; i < n; ++i) {
            const char32_t c = chance(90) ? character() : U'a';
            // Encodes c as UTF-8, with the length chosen by its range. U+20AC takes the three-byte
            // branch: 0xE0 | 0x02, 0x80 | 0x02, 0x80 | 0x2C, which is E2 82 AC. The samples must
            // stay free of surrogates, which have no valid UTF-8 form.
            if (c < 0x80) {
                s += static_cast<char>(c);
            } else if (c < 0x800) {
                s += static_cast<char>(0xC0 | (c >> 6));
                s += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                s += static_cast<char>(0xE0 | (c >> 12));
                s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                s += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                s += static_cast<char>(0xF0 | (c >> 18));
                s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                s += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        // The view has to be taken from the stored string: a short string may keep its characters
        // inside the object, so a view of s would dangle after the move.
        texts.push_back(std::move(s));
        return texts.back();
    }

    std::uint32_t column() { return chance(90) ? below(72) : below(80); }
    std::uint32_t row() { return chance(90) ? below(25) : below(30); }

    event::PointerCell cell()
    {
        event::PointerCell c { .column = column(), .row = row() };
        if (chance(50))
            c.pixel = event::Pixel { number(), number() };
        if (chance(50))
            c.modifiers = byte();
        return c;
    }

    // Mostly valid events of every kind, sometimes just outside a rule.
    InputEvent event()
    {
        switch (below(13)) {
        case 0:
            return { InputEvent::Text { text(8) } };
        case 1: {
            InputEvent::Key k;
            k.action = static_cast<event::KeyAction>(chance(95) ? below(3) : 3);
            k.named = chance(50);
            // Named keys take codes 0 to 239, a little past the last named code, 235; the others
            // take printable ASCII, 0x20 to 0x7E. number() adds values far outside both.
            k.value = k.named ? (chance(90) ? below(240) : number()) : (chance(80) ? 0x20 + below(0x5F) : number());
            if (chance(50))
                k.modifiers = byte();
            if (chance(50))
                k.text = text(chance(90) ? 8 : 40);
            if (chance(30))
                k.base = chance(90) ? 0x20 + below(0x5F) : number();
            return { k };
        }
        case 2:
            // Braced initialisers are evaluated left to right, so the draws keep a fixed order. As
            // function arguments their order would be up to the compiler, and a seed could give
            // another event.
            return { InputEvent::Mouse { static_cast<event::MouseAction>(chance(95) ? below(3) : 3), byte(), cell() } };
        case 3:
            // The cast wraps: the top values of number(), 0xFFFFFFFF down to 0xFFFFFFFC, become -1
            // to -4.
            return { InputEvent::Wheel { static_cast<std::int32_t>(number()), static_cast<std::int32_t>(number()),
                cell() } };
        case 4:
            return { InputEvent::Paste { text(chance(95) ? 100 : 1100) } };
        case 5:
            return { InputEvent::FocusIn {} };
        case 6:
            return { InputEvent::FocusOut {} };
        case 7:
            return { InputEvent::Resize { below(75), below(28), number(), number() } };
        case 8: {
            const std::string_view t = text(chance(95) ? 20 : 80);
            return { InputEvent::Compose { below(8), t } };
        }
        case 9: {
            InputEvent::Hello h { number(), number(), std::nullopt };
            if (chance(50))
                h.capabilities |= event::CAPABILITY_AGENT;
            // Tests the bit rather than the draw above, because number() may have set it already.
            // With the bit set an agent is present; without it one is still added 5 times in 100,
            // which gives an agent without its capability.
            if ((h.capabilities & event::CAPABILITY_AGENT) != 0 || chance(5)) {
                std::string a(below(chance(95) ? 65 : 70), 'x');
                if (chance(10) && !a.empty())
                    a[0] = static_cast<char>(byte());
                texts.push_back(std::move(a));
                h.agent = texts.back();
            }
            return { h };
        }
        case 10:
            return { InputEvent::Page { static_cast<std::uint16_t>(chance(90) ? 0x100 + below(0x800) : below(0x10000)) } };
        case 11:
            return { InputEvent::Hover { chance(50), column(), row() } };
        default: {
            Bytes body(chance(95) ? below(40) : 4096 + below(2));
            for (auto& b : body)
                b = byte();
            bodies.push_back(std::move(body));
            const auto kind = static_cast<std::uint8_t>(chance(95) ? 64 + below(64) : byte());
            return { InputEvent::Extension { kind, bodies.back() } };
        }
        }
    }

    // A message of encoded events, often damaged: bytes changed, cut,
    // inserted or dropped; sometimes bytes with no structure at all.
    Bytes message()
    {
        Bytes out;
        if (chance(10)) {
            out.resize(below(64));
            for (auto& b : out)
                b = chance(30) ? 0xFF : byte();
            return out;
        }
        std::array<std::uint8_t, 8192> area {};
        const auto count = 1 + below(6);
        for (std::uint32_t i = 0; i < count; ++i) {
            // The event is encoded at once and its bytes copied out, so the area can be reused. A
            // refused event adds nothing, so out may hold fewer events than count, or none.
            const auto n = event::encode::write(event(), area);
            if (n)
                out.insert(out.end(), area.begin(), area.begin() + static_cast<std::ptrdiff_t>(*n));
        }
        const auto damage = below(4);
        // The emptiness test matters: a cut at position 0 empties the message, and the next round
        // would then call below(0) and index a byte that is not there.
        for (std::uint32_t i = 0; i < damage && !out.empty(); ++i) {
            const auto at = below(static_cast<std::uint32_t>(out.size()));
            switch (below(4)) {
            case 0:
                out[at] = byte();
                break;
            case 1:
                out.resize(at);
                break;
            case 2:
                out.insert(out.begin() + at, chance(50) ? std::uint8_t { 0xFF } : byte());
                break;
            default:
                out.erase(out.begin() + at);
                break;
            }
        }
        if (chance(2))
            out.resize(4096 + below(3), 'a');
        return out;
    }
};

// Every item the decoder gives encodes again and reads back as itself.
void expect_reencodes(const InputEvent& e)
{
    std::array<std::uint8_t, event::MAX_MESSAGE_BYTES + 16> area {};
    const auto n = event::encode::write(e, area);
    // A failed ASSERT leaves just this helper, not the test that called it; the loop there stops
    // because its condition asks HasFailure().
    ASSERT_TRUE(n) << ::testing::PrintToString(n.error());
    const auto back = event::decode::read(std::span(area).first(*n));
    ASSERT_TRUE(back && *back);
    EXPECT_EQ((*back)->event, e);
    EXPECT_EQ((*back)->length_bytes, *n);
}

TEST(Fuzz, MessagesNeverCrashAndWhatIsReadEncodesAgain)
{
    const unsigned seed = fuzz_seed();
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " (BRIMTAL_FUZZ_SEED replays it)");
    Generator g { std::mt19937(seed), {}, {} };
    const std::size_t iterations = fuzz_iterations(3000);
    std::size_t accepted = 0;
    std::size_t refused = 0;
    for (std::size_t i = 0; i < iterations && !::testing::Test::HasFailure(); ++i) {
        // Drops the previous round's storage before new events are made, so memory does not grow
        // over a long run. No event from the earlier round may be used after this.
        g.texts.clear();
        g.bodies.clear();
        const Exact message(g.message());
        const auto r = event::decode::read_message(message.span(), [&](const InputEvent& e) {
            expect_reencodes(e);
            // Views stay inside the message.
            if (const auto* t = std::get_if<InputEvent::Text>(&e.value)) {
                // Checks that a decoded text points into the heap copy and not at storage
                // elsewhere. Its end may equal the message's end, hence LE.
                const auto* at = reinterpret_cast<const std::uint8_t*>(t->text.data());
                EXPECT_GE(at, message.data.get());
                EXPECT_LE(at + t->text.size(), message.data.get() + message.size);
            }
        });
        if (message.size > event::MAX_MESSAGE_BYTES) {
            EXPECT_EQ(r.error(), error::InputError::length());
        }
        ++(r ? accepted : refused);

        // Item by item: each takes at least one byte and never more than is left.
        std::span<const std::uint8_t> rest = message.span();
        // Walks the same bytes again through read() instead of read_message(). The minimum of one
        // byte makes the loop end, and the maximum keeps subspan within bounds. A refusal ends the
        // walk without failing, since damaged input is expected.
        while (!rest.empty()) {
            const auto item = event::decode::read(rest);
            if (!item)
                break;
            ASSERT_TRUE(item->has_value());
            ASSERT_GE((*item)->length_bytes, 1u);
            ASSERT_LE((*item)->length_bytes, rest.size());
            rest = rest.subspan((*item)->length_bytes);
        }
    }
    // The generator reaches both sides.
    EXPECT_GT(accepted, iterations / 10);
    // With 3,000 iterations each side needs more than 300. A generator change that made nearly all
    // messages valid, or nearly all broken, fails here instead of weakening the test unnoticed.
    EXPECT_GT(refused, iterations / 10);
}

// Goes the other way from the test above, starting from generated events instead of bytes. Events
// the encoder refuses are skipped; the rest must read back equal and must not fit in an area one
// byte smaller.
TEST(Fuzz, EncodedEventsReadBackEqual)
{
    const unsigned seed = fuzz_seed();
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " (BRIMTAL_FUZZ_SEED replays it)");
    Generator g { std::mt19937(seed), {}, {} };
    const std::size_t iterations = fuzz_iterations(3000);
    std::size_t written = 0;
    for (std::size_t i = 0; i < iterations && !::testing::Test::HasFailure(); ++i) {
        g.texts.clear();
        g.bodies.clear();
        const InputEvent e = g.event();
        std::array<std::uint8_t, 8192> area {};
        const auto n = event::encode::write(e, area);
        if (!n)
            continue;
        ++written;
        // Copies just the written bytes to the heap, because a read past them inside the
        // 8,192-byte area would go unnoticed.
        const Exact bytes(Bytes(area.begin(), area.begin() + static_cast<std::ptrdiff_t>(*n)));
        const auto back = event::decode::read(bytes.span());
        ASSERT_TRUE(back && *back);
        EXPECT_EQ((*back)->event, e);
        // One byte less never fits.
        EXPECT_EQ(event::encode::write(e, std::span(area).first(*n - 1)).error(), error::no_room());
    }
    EXPECT_GT(written, iterations / 2);
}

// Exercises both record readers in each round: a control body shaped from random bytes, then a
// cursor record from a random 64-bit number. What they accept must survive being written and read
// again, except Withdrawn controls, which are read but not written back.
TEST(Fuzz, RecordsNeverCrashAndWhatIsReadWritesAgain)
{
    const unsigned seed = fuzz_seed();
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " (BRIMTAL_FUZZ_SEED replays it)");
    Generator g { std::mt19937(seed), {}, {} };
    const std::size_t iterations = fuzz_iterations(20000);
    static constexpr std::uint8_t types[] = { 0x01, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x40, 0x43, 0x7F, 0x80 };
    for (std::size_t i = 0; i < iterations && !::testing::Test::HasFailure(); ++i) {
        Bytes body(g.below(30));
        for (auto& b : body)
            b = g.byte();
        if (body.size() > 0 && g.chance(90))
            body[0] = 0xFF;
        if (body.size() > 1 && g.chance(80))
            body[1] = types[g.below(std::size(types))];
        // Half the time the third byte is smaller than the body size, so it can match what
        // follows: 23 in a 26-byte body counts the 23 bytes after it.
        if (body.size() > 2 && g.chance(50))
            body[2] = static_cast<std::uint8_t>(g.below(static_cast<std::uint32_t>(body.size())));
        const Exact exact(body);
        const auto c = control::read_body(exact.span());
        if (c && !std::holds_alternative<control::Control::Withdrawn>(c->value)) {
            std::array<std::uint8_t, control::MAX_BODY_BYTES> area {};
            const auto n = control::write_body(*c, area);
            ASSERT_TRUE(n) << ::testing::PrintToString(body) << " " << ::testing::PrintToString(n.error());
            EXPECT_EQ(control::read_body(std::span(area).first(*n)), c);
        }

        // The low half is 31 random bits doubled plus one more bit, because below() cannot be
        // given 2^32 as its bound.
        std::uint64_t raw = (std::uint64_t { g.below(0x10000) } << 48) | (std::uint64_t { g.below(0x10000) } << 32)
            | (g.below(0x80000000u) * 2u + g.below(2));
        // Seven times in ten the top 16 bits become 0x100 to 0x8FF and the other 48 stay. These
        // bits are the page: a record starting 01 50 has page 0x150.
        if (g.chance(70))
            raw = (raw & 0x0000FFFFFFFFFFFF) | (std::uint64_t { 0x100 + g.below(0x800) } << 48);
        if (const auto cursor = cursor::from_body(raw)) {
            EXPECT_EQ(cursor::from_bytes(cursor->body()), cursor);
            // Joins the bytes with the first as the highest, which checks that the record is
            // big-endian and that no bit of raw was lost.
            std::uint64_t again = 0;
            for (const std::uint8_t b : cursor->body())
                again = (again << 8) | b;
            EXPECT_EQ(again, raw);
        }
    }
}

} // namespace

} // namespace fuzz_test
} // namespace brimtal_input
