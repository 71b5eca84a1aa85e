// brimtal-interface: the windows of the browser, served for the trusted core.
#include "interface/entry.hpp"

int main()
{
    return brimtal_interface::main();
}
