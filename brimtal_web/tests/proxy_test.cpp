#include "brimtal_web/proxy.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace brimtal_web::proxy {
namespace proxy_test {
namespace {

TEST(ParseProxy, AcceptedTexts)
{
    struct Case {
        std::string text;
        ProxyKind kind;
        std::string host;
        std::uint16_t port;
    };
    // One trailing "/" is optional, and brackets around the host are removed. The port may have a
    // "+" and leading zeros; its digit count is no measure of its size, as the long text ending in
    // 1 shows. A host of 255 bytes is the longest accepted.
    const Case cases[] = {
        { "http://h.example:8080/", ProxyKind::Http, "h.example", 8080 },
        { "http://h.example:8080", ProxyKind::Http, "h.example", 8080 },
        { "socks5://[::1]:1080", ProxyKind::Socks5, "::1", 1080 },
        { "socks5://[::1]:1080/", ProxyKind::Socks5, "::1", 1080 },
        { "socks5://::1:1080", ProxyKind::Socks5, "::1", 1080 }, // the last ":" decides
        { "http://10.0.0.1:+80", ProxyKind::Http, "10.0.0.1", 80 },
        { "http://p:08080", ProxyKind::Http, "p", 8080 },
        { "http://p:65535", ProxyKind::Http, "p", 65535 },
        { "http://p:1", ProxyKind::Http, "p", 1 },
        { "http://p:00000000000000000000001", ProxyKind::Http, "p", 1 },
        { "http://" + std::string(255, 'a') + ":3128", ProxyKind::Http, std::string(255, 'a'), 3128 },
    };
    for (const auto& c : cases) {
        const auto parts = parse_proxy(c.text);
        ASSERT_TRUE(parts.has_value()) << c.text;
        EXPECT_EQ(parts->kind, c.kind) << c.text;
        EXPECT_EQ(parts->host, c.host) << c.text;
        EXPECT_EQ(parts->port, c.port) << c.text;
    }
}

TEST(ParseProxy, RefusedTexts)
{
    const std::string cases[] = {
        "http://h.example:8080//",
        "HTTP://h.example:8080/",
        "Socks5://h:1080",
        "https://h:8080",
        "socks4://h:1080",
        "socks5://[::1]",
        "socks5://[::1]/",
        "socks5://[::1]x:1080",
        "socks5://[::1:1080",
        "socks5://[]:1080",
        "http://p:0",
        "http://p:65536",
        "http://p:99999999999",
        "http://p:",
        "http://p:+",
        "http://p:-",
        "http://p:-80",
        "http://p:8 0",
        "http://p:80a",
        "http://p",
        "http://:80",
        "http://",
        "",
        "http://" + std::string(256, 'a') + ":3128",
        "http://a_b:80",
        "http://a/b:80",
        "http://user@h:80",
        "http://h :80",
        "/",
    };
    for (const auto& text : cases)
        EXPECT_FALSE(parse_proxy(text).has_value()) << text;
}

TEST(ParseProxy, HostBorrowsFromTheText)
{
    const std::string text = "socks5://[fd00::2]:9050";
    const auto parts = parse_proxy(text);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->host.data(), text.data() + 10);
}

// Random texts near the accepted forms: never read outside the text, and
// whatever is accepted is built from the text's own bytes by the rules.
TEST(ParseProxy, RandomTexts)
{
    const char* env = std::getenv("BRIMTAL_FUZZ_ITERATIONS");
    const long iterations = env ? std::atol(env) : 20000;
    const auto seed = std::random_device {}();
    std::printf("ParseProxy fuzz seed %u, %ld iterations\n", seed, iterations);
    std::mt19937 rng(seed);
    // Only the first two prefixes can lead to an accepted text; the alphabet lacks the letters to
    // complete a scheme after the empty one.
    const std::string prefixes[] = { "http://", "socks5://", "HTTP://", "" };
    // The length is needed because the literal contains a zero byte: without it the string would
    // end after 13 characters and lose the last two.
    const std::string alphabet("ab09:[]/+-.@ \x00\xff", 15);
    for (long i = 0; i < iterations; ++i) {
        std::string text = prefixes[rng() % std::size(prefixes)];
        for (std::size_t k = rng() % 16; k > 0; --k)
            text += alphabet[rng() % alphabet.size()];
        const auto parts = parse_proxy(text);
        // A refusal is a valid outcome here, so only accepted texts are checked further.
        if (!parts) continue;
        // Both ends of the host must lie within the text, which rules out a view that starts
        // before it or runs past its end.
        ASSERT_GE(parts->host.data(), text.data()) << "seed " << seed;
        ASSERT_LE(parts->host.data() + parts->host.size(), text.data() + text.size()) << "seed " << seed;
        ASSERT_FALSE(parts->host.empty());
        ASSERT_NE(parts->port, 0);
        ASSERT_EQ(parts->host.find_first_of("[]/@ "), std::string_view::npos)
            << "seed " << seed << ": " << text;
    }
}

} // namespace

} // namespace proxy_test
} // namespace brimtal_web::proxy
