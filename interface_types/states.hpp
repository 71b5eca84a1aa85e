// The state values the core sends and the interface reads with one meaning.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace interface_types::states {

// Why a channel's secure connection was refused, or None while it was not.
// The values are the bytes on the wires: a fetcher tells 1 to 7, the core
// tells the interface 0 to 7.
enum class CertificateProblem : std::uint8_t {
    None = 0,
    Expired = 1,
    NotValidYet = 2,
    UntrustedIssuer = 3,
    OtherSite = 4,
    Withdrawn = 5,
    NotValid = 6,
    NoSecureConnection = 7,
};
inline constexpr CertificateProblem NO_CERTIFICATE_PROBLEM = CertificateProblem::None;
inline constexpr std::uint8_t LAST_CERTIFICATE_PROBLEM_BYTE = std::to_underlying(CertificateProblem::NoSecureConnection);

// The certificate problem (or None) a byte stands for, or nothing when it
// stands for none.
[[nodiscard]] constexpr std::optional<CertificateProblem> certificate_problem_from_byte(std::uint8_t byte)
{
    if (byte > LAST_CERTIFICATE_PROBLEM_BYTE) return std::nullopt;
    return static_cast<CertificateProblem>(byte); // every byte up to the last is a value
}

// Whether `problem` is None or one of the problems (a value cast from a byte
// may be neither).
[[nodiscard]] constexpr bool is_certificate_problem(CertificateProblem problem)
{
    return std::to_underlying(problem) <= LAST_CERTIFICATE_PROBLEM_BYTE;
}

// The phone keyboard's state once it has ended.
inline constexpr std::uint8_t PHONE_ENDED = 6;

} // namespace interface_types::states
