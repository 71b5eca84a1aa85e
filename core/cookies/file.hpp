// The sealed cookie file "cookies.bin" of the settings folder: the inner
// text of the store, encrypted and authenticated with ChaCha20-Poly1305
// under a 32-byte key that the launcher keeps in the user's keychain. The
// key is only ever passed through: never stored, derived or logged here.
#pragma once

#include "core/cookies/store.hpp"
#include "core/private_file.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brimtal::cookies::file {

inline constexpr std::size_t KEY_BYTES = 32;
inline constexpr std::size_t NONCE_BYTES = 12;
inline constexpr std::size_t TAG_BYTES = 16;
inline constexpr std::string_view FIRST_LINE = "brimtal-cookies-sealed 1 chacha20-poly1305\n";
inline constexpr std::string_view FILE_NAME = "cookies.bin";
inline constexpr std::string_view TEMPORARY_NAME = "cookies.bin.new";
// The largest file: the largest inner text, sealed.
inline constexpr std::size_t MAX_FILE_BYTES = MAX_INNER_BYTES + FIRST_LINE.size() + NONCE_BYTES + TAG_BYTES;

using Key = std::span<const std::uint8_t, KEY_BYTES>;
using Nonce = std::span<const std::uint8_t, NONCE_BYTES>;

struct Error {
    enum class Kind : std::uint8_t {
        File,      // the system refused; `file` says how
        TooLarge,  // the file is larger than MAX_FILE_BYTES
        NotSealed, // sealing failed
    };
    Kind kind = Kind::File;
    private_file::FileError file {};

    // The text for the console, naming the file in `folder` where the system refused.
    [[nodiscard]] std::string display(const std::filesystem::path& folder) const;

    friend bool operator==(const Error&, const Error&) = default;
};

// Whether "cookies.bin" is there; one that cannot be looked at counts as
// there (it is not to be overwritten unread).
[[nodiscard]] bool exists(const std::filesystem::path& folder);
// The bytes of "cookies.bin"; nothing when it does not exist.
[[nodiscard]] std::expected<std::optional<std::string>, Error> load(const std::filesystem::path& folder);
// The inner text; nothing unless the bytes are a sealed file this key opens.
[[nodiscard]] std::optional<std::string> open(Key key, std::string_view sealed);
// The file's bytes for the inner text under a fresh random nonce.
[[nodiscard]] std::optional<std::string> seal(Key key, std::string_view inner);
// Exports, seals and atomically replaces "cookies.bin".
[[nodiscard]] std::expected<void, Error> save(
    const std::filesystem::path& folder, Key key, Store& store, Time now);
// Deletes "cookies.bin"; a missing file is success.
[[nodiscard]] std::expected<void, Error> remove(const std::filesystem::path& folder);

// The cipher itself, as seal and open use it: ChaCha20-Poly1305 with a
// 12-byte nonce. encrypt gives the ciphertext followed by the tag; decrypt
// takes them so and gives nothing when the tag does not verify.
namespace cipher {
[[nodiscard]] std::optional<std::string> encrypt(
    Key key, Nonce nonce, std::string_view associated, std::string_view plain);
[[nodiscard]] std::optional<std::string> decrypt(
    Key key, Nonce nonce, std::string_view associated, std::string_view sealed);
} // namespace cipher

} // namespace brimtal::cookies::file
