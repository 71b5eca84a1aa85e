// Confirming or closing the open prompt. A prompt is confirmed only after it
// has been open long enough to be read; a web address only while a window
// has the focus and not too soon after the last one.
#include "brimtal_base/overloaded.hpp"
#include "core/links/links.hpp"

#include <algorithm>

namespace brimtal::links {

namespace {

using brimtal_base::Overloaded;
using destination::Destination;
using follow::elapsed_ms;
using follow::Follow;
using follow::NotFollowed;

} // namespace

Outcome Links::confirm(std::uint32_t id, std::uint64_t now_ms)
{
    if (!prompt || prompt->id != id) return std::unexpected(NotFollowed::NoPrompt);
    if (elapsed_ms(now_ms, prompt->started_ms) < follow::SEEN_MS)
        return std::unexpected(NotFollowed::TooSoon);
    const bool web = std::holds_alternative<Destination::Web>(prompt->destination.value);
    if (web && unfocused) return std::unexpected(NotFollowed::Unfocused);
    if (web && last_web_ms && elapsed_ms(now_ms, *last_web_ms) < follow::WEB_INTERVAL_MS)
        return std::unexpected(NotFollowed::TooOften);

    Destination destination = std::move(prompt->destination);
    prompt.reset();
    return std::visit(Overloaded {
                          // Never asked: a page of the channel opens without a prompt.
                          [](Destination::Page& page) {
                              return Follow { Follow::Page { page.page, std::nullopt } };
                          },
                          [](Destination::Channel& channel) {
                              return Follow { Follow::Channel { std::move(channel.address) } };
                          },
                          [&](Destination::Web& address) {
                              last_web_ms = std::max(last_web_ms.value_or(0), now_ms);
                              return Follow { Follow::Web { std::move(address.address) } };
                          },
                      },
        destination.value);
}

bool Links::cancel(std::uint32_t id)
{
    if (!prompt || prompt->id != id) return false;
    prompt.reset();
    return true;
}

bool Links::forget_prompt()
{
    const bool was_open = prompt.has_value();
    prompt.reset();
    return was_open;
}

} // namespace brimtal::links
