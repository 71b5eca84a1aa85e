// The one error of every wire reader and writer.
#pragma once

#include "brimtal_base/field_word.hpp"
#include "brimtal_base/wire_error.hpp"

namespace protocol::error {

using brimtal_base::wire_error::invalid;
using brimtal_base::wire_error::IoError;
using brimtal_base::wire_error::MAX_PAYLOAD_BYTES;
using brimtal_base::wire_error::ProtocolError;

// A constant text naming the broken field or fault.
using FieldWord = brimtal_base::FieldWord;

} // namespace protocol::error
