// Reaches a folder of the tree that is no library.
#pragma once

#include "assets/asset.hpp"
