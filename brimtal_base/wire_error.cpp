/*
 * Turns the two error types into one-line messages, a `ProtocolError` of kind Io putting its own
 * prefix before the text of the `IoError` it holds.
 */
#include "brimtal_base/wire_error.hpp"

#include <cstring>
#include <fmt/format.h>
#include <utility>

namespace brimtal_base::wire_error {

std::string IoError::display() const
{
    switch (kind) {
    case Kind::System:
        // Copied into the returned string at once, because a later `strerror` call may overwrite
        // the C library's buffer.
        return std::strerror(code);
    case Kind::UnexpectedEnd:
        return "unexpected end of input";
    }
    std::unreachable();
}

std::string ProtocolError::display() const
{
    switch (kind) {
    case Kind::Io:
        return fmt::format("pipe input or output failed: {}", io.display());
    case Kind::TooLong:
        return fmt::format("payload of {} bytes exceeds {}", length_bytes, MAX_PAYLOAD_BYTES);
    case Kind::UnexpectedKind:
        return fmt::format("message kind {} is not accepted here", message_kind);
    case Kind::WrongLength:
        return fmt::format("message kind {} cannot be {} bytes", message_kind, length_bytes);
    case Kind::Invalid:
        return fmt::format("invalid value: {}", field.text());
    }
    std::unreachable();
}

} // namespace brimtal_base::wire_error
