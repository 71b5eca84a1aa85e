// brimtal-decoder: decodes one teletext channel for the trusted core.
#include "decoder/entry.hpp"

int main(int argc, char** argv)
{
    return decoder::main(argc, argv);
}
