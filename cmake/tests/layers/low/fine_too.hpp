// Another header of the same library.
#pragma once
