// Reaches up in the plain form.
#pragma once

#include "high/high.hpp"
