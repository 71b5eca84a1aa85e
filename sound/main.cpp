// brimtal-sound: mixes the sound of every tab and plays it on the default
// output device.
#include "sound/entry.hpp"

int main()
{
    return sound::main();
}
