// Areas of a page, in cells of the 40 by 25 grid.
#pragma once

#include "brimtal_base/page.hpp"

namespace interface_core::links {

using brimtal_base::page::Area;
using brimtal_base::page::PAGE_COLUMNS;
using brimtal_base::page::PAGE_ROWS;

} // namespace interface_core::links
