// The entry of brimtal-sound.
#pragma once

namespace sound {

// Reports the process's confinement, then runs it; the exit status (0 or 1).
int main();

} // namespace sound
