// A stand-in `brimtal-decoder` that crashes at once: it says it started,
// as a confined decoder does, and then ends by SIGKILL, as a decoder the
// system killed would.
#include "protocol/decoder/from_decoder.hpp"

#include <csignal>

int main()
{
    protocol::io::FdSink out(1);
    if (protocol::decoder::write_to_core(out, protocol::decoder::from::Started {})) (void)out.flush();
    std::raise(SIGKILL);
    return 1;
}
