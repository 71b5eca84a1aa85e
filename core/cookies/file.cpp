#include "core/cookies/file.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fmt/format.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimtal::cookies::file {

namespace {

bool sodium_ready()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

const unsigned char* bytes_of(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

// Writes the ciphertext and the tag (plain.size() + TAG_BYTES bytes) at `out`.
bool encrypt_into(char* out, Key key, Nonce nonce, std::string_view associated, std::string_view plain)
{
    if (!sodium_ready()) return false;
    unsigned long long length = 0;
    return crypto_aead_chacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(out), &length,
               bytes_of(plain), plain.size(), bytes_of(associated), associated.size(), nullptr, nonce.data(),
               key.data())
        == 0;
}

} // namespace

std::string Error::display(const std::filesystem::path& folder) const
{
    switch (kind) {
    case Kind::File:
        return file.display(folder / FILE_NAME);
    case Kind::TooLarge:
        return fmt::format("the cookie file is larger than {} bytes", MAX_FILE_BYTES);
    case Kind::NotSealed:
        return "the cookies could not be sealed";
    }
    return {};
}

namespace cipher {

std::optional<std::string> encrypt(Key key, Nonce nonce, std::string_view associated, std::string_view plain)
{
    std::string out(plain.size() + TAG_BYTES, '\0');
    if (!encrypt_into(out.data(), key, nonce, associated, plain)) return std::nullopt;
    return out;
}

std::optional<std::string> decrypt(Key key, Nonce nonce, std::string_view associated, std::string_view sealed)
{
    if (!sodium_ready() || sealed.size() < TAG_BYTES) return std::nullopt;
    std::string out(sealed.size() - TAG_BYTES, '\0');
    unsigned long long length = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out.data()), &length,
            nullptr, bytes_of(sealed), sealed.size(), bytes_of(associated), associated.size(), nonce.data(),
            key.data())
        != 0)
        return std::nullopt;
    out.resize(length);
    return out;
}

} // namespace cipher

bool exists(const std::filesystem::path& folder)
{
    struct stat status { };
    return ::lstat((folder / FILE_NAME).c_str(), &status) == 0 || errno != ENOENT;
}

std::expected<std::optional<std::string>, Error> load(const std::filesystem::path& folder)
{
    const std::filesystem::path path = folder / FILE_NAME;
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return std::nullopt;
        return std::unexpected(Error { Error::Kind::File, private_file::FileError::system(errno) });
    }
    if (static_cast<std::uint64_t>(status.st_size) > MAX_FILE_BYTES)
        return std::unexpected(Error { Error::Kind::TooLarge });
    // The bounded read refuses a file that grew past the limit meanwhile.
    auto read = update::files::read_bounded(path, MAX_FILE_BYTES);
    if (!read) {
        if (read.error().kind == private_file::FileError::Kind::TooLong)
            return std::unexpected(Error { Error::Kind::TooLarge });
        if (read.error().code == ENOENT) return std::nullopt;
        return std::unexpected(Error { Error::Kind::File, read.error() });
    }
    return std::string(read->begin(), read->end());
}

std::optional<std::string> open(Key key, std::string_view sealed)
{
    if (!sealed.starts_with(FIRST_LINE) || sealed.size() < FIRST_LINE.size() + NONCE_BYTES + TAG_BYTES)
        return std::nullopt;
    std::array<std::uint8_t, NONCE_BYTES> nonce {};
    std::copy_n(sealed.begin() + FIRST_LINE.size(), NONCE_BYTES, nonce.begin());
    return cipher::decrypt(key, nonce, FIRST_LINE, sealed.substr(FIRST_LINE.size() + NONCE_BYTES));
}

std::optional<std::string> seal(Key key, std::string_view inner)
{
    if (!sodium_ready()) return std::nullopt;
    std::array<std::uint8_t, NONCE_BYTES> nonce {};
    randombytes_buf(nonce.data(), nonce.size());
    // The whole file in one piece: first line, nonce, then ciphertext and tag in place.
    const std::size_t head = FIRST_LINE.size() + NONCE_BYTES;
    std::string out(head + inner.size() + TAG_BYTES, '\0');
    std::copy(FIRST_LINE.begin(), FIRST_LINE.end(), out.begin());
    std::copy(nonce.begin(), nonce.end(), out.begin() + static_cast<std::ptrdiff_t>(FIRST_LINE.size()));
    if (!encrypt_into(out.data() + head, key, nonce, FIRST_LINE, inner)) return std::nullopt;
    return out;
}

std::expected<void, Error> save(const std::filesystem::path& folder, Key key, Store& store, Time now)
{
    auto sealed = seal(key, store.export_text(now));
    if (!sealed) return std::unexpected(Error { Error::Kind::NotSealed });
    auto written = private_file::write_atomically(folder, FILE_NAME, TEMPORARY_NAME, std::move(*sealed));
    if (!written) return std::unexpected(Error { Error::Kind::File, written.error() });
    return {};
}

std::expected<void, Error> remove(const std::filesystem::path& folder)
{
    const std::filesystem::path path = folder / FILE_NAME;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(Error { Error::Kind::File, private_file::FileError::system(errno) });
    return {};
}

} // namespace brimtal::cookies::file
