// Why a record frame or a record body was refused. The receiver only
// counts refusals; nothing is ever shown.
#pragma once

#include "brimtal_base/field_word.hpp"

#include <cstdint>

namespace brimtal_audio::record {

struct RecordError {
    enum class Kind : std::uint8_t {
        EndsEarly,        // the bytes end inside a field
        LongerThanFields, // bytes left after the last field
        TooLong,          // more than 1,024 bytes, or a length field above 1,016
        Version,          // a version byte other than 2 (in `byte`)
        RecordKind,       // a kind other than 1 to 3 (in `byte`)
        Checksum,         // CRC-32 mismatch
        Invalid,          // a bad value, named by `field`
    };

    Kind kind;
    std::uint8_t byte = 0;
    brimtal_base::FieldWord field = "";

    [[nodiscard]] static RecordError ends_early() { return { Kind::EndsEarly }; }
    [[nodiscard]] static RecordError longer_than_fields() { return { Kind::LongerThanFields }; }
    [[nodiscard]] static RecordError too_long() { return { Kind::TooLong }; }
    [[nodiscard]] static RecordError version(std::uint8_t b) { return { Kind::Version, b }; }
    [[nodiscard]] static RecordError record_kind(std::uint8_t b) { return { Kind::RecordKind, b }; }
    [[nodiscard]] static RecordError checksum() { return { Kind::Checksum }; }
    [[nodiscard]] static RecordError invalid(brimtal_base::FieldWord word) { return { Kind::Invalid, 0, word }; }

    friend bool operator==(const RecordError&, const RecordError&) = default;
};

} // namespace brimtal_audio::record
