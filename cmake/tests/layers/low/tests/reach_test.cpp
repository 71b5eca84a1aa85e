// A test may reach higher, to compare.
#include "high/high.hpp"
