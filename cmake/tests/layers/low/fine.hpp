// Includes only its own library and the system's headers; a commented-out
// include and a system header that shares a folder name with a library
// are no includes of the tree.
#pragma once

#include "fine_too.hpp"
#include "low/fine_too.hpp"

#include <high/not_in_this_tree.h>
#include <vector>
// #include "high/high.hpp"
