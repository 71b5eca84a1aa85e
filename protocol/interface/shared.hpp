// The shared types that the interface channel carries: page keys, cell
// areas, channels and window geometries. Every file of this channel takes
// them from here, so that they have one place to come from.
#pragma once

#include "interface_core/canvas.hpp"
#include "interface_core/channel.hpp"
#include "interface_core/links.hpp"
#include "interface_core/session.hpp"

namespace protocol::interface {

using PageKey = interface_core::canvas::PageKey;
using Area = interface_core::links::Area;
using Channel = interface_core::channel::Channel;
using PageSlot = interface_core::channel::PageSlot;
using WindowGeometry = interface_core::session::WindowGeometry;

} // namespace protocol::interface
