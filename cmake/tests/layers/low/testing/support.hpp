// Test support may reach higher, to compare.
#pragma once

#include "high/high.hpp"
