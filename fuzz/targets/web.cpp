// Web addresses, channel addresses, proxy texts and cookie dates. The first
// byte picks the reader; what a reader accepts it accepts again unchanged in
// its own written form.
#include "brimtal_web/cookie/date.hpp"
#include "brimtal_web/proxy.hpp"
#include "brimtal_web/url.hpp"
#include "core/address/address.hpp"
#include "core/settings/proxy.hpp"
#include "fuzz/support/check.hpp"

#include <cstdint>
#include <string>

namespace {

void web_address(std::string_view text)
{
    using brimtal_web::url::Url;
    const auto url = Url::parse(text);
    // A refused address ends the run without a check: the promises below bind only what the parser
    // accepts.
    if (!url) return;
    FUZZ_CHECK(fuzz::valid_utf8(url->serialization()), "an address is not UTF-8");
    FUZZ_CHECK(url->path().starts_with('/'), "a path does not begin with /");
    const std::string written(url->serialization());
    const auto again = Url::parse(written);
    FUZZ_CHECK(again.has_value(), "a parsed address does not parse again");
    FUZZ_CHECK(again->serialization() == written, "a parsed address changed when parsed again");
    (void)Url::parse_host_only(url->host_text());
}

void channel_address(std::string_view text)
{
    const auto address = brimtal::address::parse(text);
    if (!address) {
        // A refusal is checked too, since its text has to be valid UTF-8 even when the bytes
        // refused were not.
        FUZZ_CHECK(fuzz::valid_utf8(address.error().display()), "an address error is not UTF-8");
        return;
    }
    FUZZ_CHECK(fuzz::valid_utf8(address->text), "an address is not UTF-8");
    FUZZ_CHECK(address->text.size() <= brimtal::address::MAX_ADDRESS_BYTES, "an address is too long");
    const auto again = brimtal::address::parse(address->text);
    FUZZ_CHECK(again.has_value(), "a normalised address does not parse again");
    // Normalising has to settle in one pass: a second parse that altered the first one's result
    // would stop here.
    FUZZ_CHECK(again->text == address->text, "a normalised address changed when parsed again");
}

void proxy_text(std::string_view text)
{
    const auto parts = brimtal_web::proxy::parse_proxy(text);
    if (!parts) return;
    FUZZ_CHECK(
        !parts->host.empty() && parts->host.size() <= 255 && parts->port > 0, "a proxy part is out of range");
    // A kind other than Http is written as "socks5", so a further kind added to the parser would
    // come back as another kind and fail the last check.
    const auto proxy = brimtal::settings::proxy::Proxy::from_parts(
        parts->kind == brimtal_web::proxy::ProxyKind::Http ? "http" : "socks5", parts->host, parts->port);
    // The settings may refuse parts the parser took; that is no failure, and there is then no text
    // to read back.
    if (!proxy) return;
    const auto again = brimtal_web::proxy::parse_proxy(proxy->url());
    FUZZ_CHECK(again && again->kind == parts->kind && again->port == parts->port,
        "a proxy written as a text reads back to another proxy");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One byte is enough: it picks the reader, which then gets an empty text.
    if (size < 1) return 0;
    const std::string_view rest = fuzz::as_text(data + 1, size - 1);
    // The remainder picks the reader, so a first byte of 65 goes to channel_address (65 % 4 = 1).
    // Changing the divisor or the order of the cases gives inputs already saved another meaning.
    switch (data[0] % 4) {
    case 0:
        web_address(rest);
        break;
    case 1:
        channel_address(rest);
        break;
    case 2:
        proxy_text(rest);
        break;
    // No written form of a date is compared here, so the result is dropped and the call only has
    // to return.
    case 3:
        (void)brimtal_web::cookie::date::parse_cookie_date(rest);
        break;
    }
    return 0;
}
