// The sealed cookie file and the Set-Cookie headers that fill it. The first
// byte picks what the rest is:
//   0  the inner text: imported, exported, and the export imports again to
//      the same text;
//   1  Set-Cookie headers, one a line, stored for a channel as the fetcher
//      hands them over, then exported and imported again the same way;
//   2  a sealed file: opened under the key (it never opens: the tag fails),
//      and the bytes sealed then opened again, whole and cut short.
#include "core/cookies/channel.hpp"
#include "core/cookies/file.hpp"
#include "core/cookies/store.hpp"
#include "fuzz/support/kept_file.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace brimtal::cookies;

constexpr Time NOW = 1'700'000'000;

constexpr std::array<std::uint8_t, file::KEY_BYTES> KEY { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32 };

// Jars are 4.4 MB each: a fresh one a store costs most of an input's time
// in page faults, so the stores of a run take theirs from this pool, each
// reset to a new jar's state.
class JarPool {
public:
    void fill(Store& store)
    {
        for (auto& jar : store.jars) {
            if (m_free.empty()) {
                jar = new_jar();
            } else {
                jar = std::move(m_free.back());
                m_free.pop_back();
                reset(*jar);
            }
        }
    }
    void take_back(Store& store)
    {
        for (auto& jar : store.jars)
            if (jar) m_free.push_back(std::move(jar));
    }

private:
    // Back to a new jar's state.
    void reset(Jar& jar) const
    {
        jar.clear();
        jar.next_order = m_pristine->next_order;
        jar.per_channel_limit = m_pristine->per_channel_limit;
        jar.max_cookies = m_pristine->max_cookies;
    }

    std::unique_ptr<Jar> m_pristine = new_jar();
    std::vector<std::unique_ptr<Jar>> m_free;
};

JarPool& pool()
{
    static JarPool jars;
    return jars;
}

// A store with pooled jars, returned when it ends.
struct PooledStore {
    Store store;
    PooledStore() { pool().fill(store); }
    ~PooledStore() { pool().take_back(store); }
    PooledStore(const PooledStore&) = delete;
    PooledStore& operator=(const PooledStore&) = delete;
};

// An export imports whole, and from then on exporting and importing keep
// the same text. The first export may differ from the second only in its
// channel lines: a channel whose cookies all end with the session is named
// but has none kept.
void check_export_reads_back(Store& store, Time now)
{
    const std::string exported = store.export_text(now);
    FUZZ_CHECK(exported.starts_with(INNER_FIRST_LINE), "an export lacks its first line");
    PooledStore pooled_again;
    Store& again = pooled_again.store;
    FUZZ_CHECK(again.import_text(exported, now).count() == 0, "an export does not import whole");
    const std::string second = again.export_text(now);
    const auto cookies_of = [](std::string_view text) { return text.substr(text.find("\n\n")); };
    FUZZ_CHECK_SAME_TEXT(cookies_of(second), cookies_of(exported), "an export imports to other cookies");
    PooledStore pooled_third;
    Store& third = pooled_third.store;
    FUZZ_CHECK(third.import_text(second, now).count() == 0, "an export does not import whole");
    FUZZ_CHECK_SAME_TEXT(third.export_text(now), second, "an export imports to other cookies");
}

void inner_text(std::string_view text)
{
    PooledStore pooled;
    Store& store = pooled.store;
    fuzz::check_report(store.import_text(text, NOW));
    for (const Listed& listed : store.listed())
        FUZZ_CHECK(
            fuzz::valid_utf8(listed.key) && fuzz::valid_utf8(listed.origin), "a listed channel is not UTF-8");
    check_export_reads_back(store, NOW);
}

void set_cookie_headers(std::string_view text)
{
    static const Channel channel = *Channel::of("https://tv.example/news/");
    PooledStore pooled;
    Store& store = pooled.store;
    const Request request { channel.host, "/news/page", channel.secure };
    Time now = NOW;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view header = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
        (void)store.store(Jars::Kept, channel, request, header, now);
        (void)store.store(Jars::Private, channel, request, header, now);
        now += 1;
    }
    const std::string cookie_header = store.header_for(Jars::Kept, channel, request, Site::Same, now);
    FUZZ_CHECK(cookie_header.size() <= MAX_HEADER_BYTES, "a Cookie header is too long");
    check_export_reads_back(store, now);
}

void sealed_file(std::string_view bytes)
{
    FUZZ_CHECK(!file::open(KEY, bytes), "bytes that were never sealed opened");
    const std::optional<std::string> sealed = file::seal(KEY, bytes);
    FUZZ_CHECK(sealed.has_value(), "sealing failed");
    const std::optional<std::string> opened = file::open(KEY, *sealed);
    FUZZ_CHECK(opened && *opened == bytes, "a sealed file does not open to its text");
    const std::size_t cut = bytes.empty() ? 0 : static_cast<std::uint8_t>(bytes[0]) % sealed->size();
    FUZZ_CHECK(!file::open(KEY, std::string_view(*sealed).substr(0, cut)), "a cut sealed file opened");
    std::string flipped = *sealed;
    flipped[cut] = static_cast<char>(flipped[cut] ^ 0x01);
    FUZZ_CHECK(!file::open(KEY, flipped), "a changed sealed file opened");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const std::string_view rest = fuzz::as_text(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        inner_text(rest);
        break;
    case 1:
        set_cookie_headers(rest);
        break;
    case 2:
        sealed_file(rest);
        break;
    }
    return 0;
}
