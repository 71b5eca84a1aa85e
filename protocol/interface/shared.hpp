// The shared types that the interface channel carries: page keys, cell
// areas, channels and window geometries. Every file of this channel takes
// them from here, so that they have one place to come from.
#pragma once

#include "brimtal_base/page.hpp"
#include "interface_types/channel.hpp"
#include "interface_types/session.hpp"

namespace protocol::interface {

using PageKey = brimtal_base::page::PageKey;
using Area = brimtal_base::page::Area;
using Channel = interface_types::channel::Channel;
using PageSlot = interface_types::channel::PageSlot;
using WindowGeometry = interface_types::session::WindowGeometry;

} // namespace protocol::interface
