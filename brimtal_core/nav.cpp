/*
 * Gives each key its link from a page's packet 27/0, or none when the link is absent or its
 * magazine is outside 1 to 8.
 */
#include "brimtal_core/nav.hpp"

namespace brimtal_core::nav {

namespace {

std::optional<packet::PageLink> key_link(const packet::EditorialLinks27& links, std::size_t key)
{
    // Key 4 reads link 5.
    const auto& link = links.links[KEY_LINKS[key]];
    if (!link || link->magazine < 1 || link->magazine > 8) return std::nullopt;
    return link;
}

} // namespace

PageLinks PageLinks::from_page(const acq::store::StoredPage& page)
{
    if (!page.editorial_links) return {};
    const auto& links = *page.editorial_links;
    return {key_link(links, 0), key_link(links, 1), key_link(links, 2), key_link(links, 3), key_link(links, 4)};
}

} // namespace brimtal_core::nav
