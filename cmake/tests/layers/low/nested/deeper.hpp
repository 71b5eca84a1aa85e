// Reaches up by a relative path from a folder further down.
#pragma once

#include "../../high/high.hpp"
