// Reaches up by a path relative to this file.
#include "../high/high.hpp"
