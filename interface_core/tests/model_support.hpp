// Small helpers the browser model's tests share: the outputs the model has
// queued, taken; an output made of its kind; a fresh browser on channel 1
// with pages held; and the pages a folder of page files holds.
#pragma once

#include "interface_core/browser/browser.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace interface_core::browser::model_support {

// The outputs the model has queued since it was last drained.
inline std::vector<Output> drain(Browser& browser)
{
    return std::exchange(browser.outputs, {});
}

inline Output out(auto kind)
{
    return Output { std::move(kind) };
}

// A fresh browser on channel 1, with a page held in each of the slots
// (slot 0 is page 100, slot 100 page 200).
inline Browser on_channel_1(std::initializer_list<std::size_t> slots)
{
    Browser browser = Browser::create(true, 0);
    interface_types::channel::Channel channel = interface_types::channel::Channel::empty();
    channel.number = 1;
    for (const std::size_t slot : slots)
        channel.slots[slot] = { "page", 2 };
    browser.set_channel(std::move(channel));
    return browser;
}

// The page numbers of a folder of page files, from their PN lines.
inline std::set<std::uint16_t> pages_in(const std::filesystem::path& folder)
{
    std::set<std::uint16_t> pages;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream file(entry.path());
        std::string line;
        while (std::getline(file, line))
            if (line.starts_with("PN,") && line.size() >= 6) {
                pages.insert(static_cast<std::uint16_t>(std::stoul(line.substr(3, 3), nullptr, 16)));
                break;
            }
    }
    return pages;
}

} // namespace interface_core::browser::model_support
