// A folder of the tree that is no library.
#pragma once
