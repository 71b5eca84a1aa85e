// Reaches up with space after the '#', and with none before the path.
// clang-format off
#pragma once

#  include "high/high.hpp"
#	include<high/high.hpp>
