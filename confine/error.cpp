#include "confine/error.hpp"

#include <cstring>
#include <utility>

namespace confine::error {

std::string Error::display() const
{
    switch (kind) {
    case Kind::InvalidData:
    case Kind::InvalidInput:
        if (text.view().empty()) return kind == Kind::InvalidData ? "invalid data" : "invalid input";
        return std::string(text.view());
    case Kind::UnexpectedEnd:
        return "unexpected end of file";
    case Kind::System: {
        const char* words = ::strerrordesc_np(code);
        return words ? words : "unknown system error";
    }
    case Kind::Other:
        if (!text.view().empty()) return std::string(text.view());
        return reason;
    }
    std::unreachable();
}

} // namespace confine::error
