// The higher library: it may include the lower one in any form.
#pragma once

#include "../low/fine.hpp"

#include <low/fine.hpp>
