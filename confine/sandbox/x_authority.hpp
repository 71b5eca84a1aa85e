// X authority files: reading the one the user names, keeping of it only
// what the window needs for its own display, and writing that back.
//
// A file is a run of records, each: a family (u16, big-endian), then four
// fields each given as a u16 big-endian length and its bytes: the address,
// the display number (its decimal digits), the authorization's name and
// its data (for MIT-MAGIC-COOKIE-1 the cookie). Nothing here ever puts a
// cookie's bytes into a text: errors name the record and the field.
#pragma once

#include "confine/error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace confine::sandbox::x_authority {

// The families the window's entries are matched by, as Xlib names them.
inline constexpr std::uint16_t FAMILY_LOCAL = 256;   // a local connection; the address is the host's name
inline constexpr std::uint16_t FAMILY_WILD = 0xFFFF; // any address

// The only authorization the window is given.
inline constexpr std::string_view MIT_COOKIE = "MIT-MAGIC-COOKIE-1";

// A desktop's authority file holds a handful of entries, a few dozen bytes
// each; a file longer than this is no authority file, and is not read
// into the launcher's memory.
inline constexpr std::size_t MAX_FILE_BYTES = 64 * 1024;

struct Entry {
    std::uint16_t family = 0;
    std::string address;
    std::string number; // the display number's digits; empty matches every display
    std::string name;
    std::string data; // the secret: never shown

    friend bool operator==(const Entry&, const Entry&) = default;
};

// Why a file's bytes are not X authority records: the record (counted from
// 1) and the field it ends inside.
struct ParseError {
    error::Text field = "";
    std::size_t record = 0;

    [[nodiscard]] std::string display() const;
    friend bool operator==(const ParseError&, const ParseError&) = default;
};

[[nodiscard]] std::expected<std::vector<Entry>, ParseError> parse(std::span<const std::uint8_t> bytes);

// The records' bytes, as parse reads them.
[[nodiscard]] std::vector<std::uint8_t> write(std::span<const Entry> entries);

// A display as DISPLAY names it: [PROTOCOL/][HOST]:NUMBER[.SCREEN].
struct Display {
    std::string host; // empty, or "unix", for the local socket
    std::string number;
    bool local = false; // reached through the local socket (no host, "unix", or the protocol "unix")

    friend bool operator==(const Display&, const Display&) = default;
};

// None for a text that names no display (DECnet's "HOST::N" included).
[[nodiscard]] std::optional<Display> parse_display(std::string_view text);

// The entries the window needs for the display, as Xlib would choose
// among them for a local connection: MIT-MAGIC-COOKIE-1 entries whose
// display number is the display's (or empty), and whose family is
// FamilyWild, or FamilyLocal with this host's name as address; in the
// file's order (Xlib takes the first), each rewritten as a FamilyWild entry
// for the display's number, which the window matches on the one socket it
// can reach. A display reached over TCP gets none: the window's confinement
// gives it no network to reach it with.
[[nodiscard]] std::vector<Entry> for_display(
    std::span<const Entry> entries, const Display& display, std::string_view host_name);

// Why an authority file could not be read; never the file's contents.
struct FileError {
    enum class Kind : std::uint8_t {
        Missing,    // no file there
        NotRegular, // a folder, a device, a pipe, a socket
        TooLarge,   // longer than MAX_FILE_BYTES
        System,     // opening or reading failed with `code`
        Records,    // not X authority records: `records` says where
        Identity,   // the rights of the user it is read for could not be taken (`code`)
        Unanswered, // the process reading it for that user ended without an answer
    };
    Kind kind = Kind::System;
    int code = 0;
    ParseError records {};

    [[nodiscard]] std::string display() const;
    friend bool operator==(const FileError&, const FileError&) = default;
};

// The file's bytes, read as Xlib reads it, with this process's own rights:
// a link is followed, as every X client follows it. Only a regular file
// of at most MAX_FILE_BYTES is taken (checked on the opened descriptor,
// and again by what it yields), never waiting on a pipe.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, FileError> read_file(const std::string& path);

// A user a file is read for (root acting for the user who ran sudo).
struct User {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups; // the supplementary groups
};

// The user `uid` of the group `gid`, with the groups the system's user
// database lists for the user's name (as a login gives them), or `gid`
// alone when the database has no name for `uid`.
[[nodiscard]] User user_of(uid_t uid, gid_t gid);

// The same read, with the rights of `user` alone: done by a short-lived
// child that takes the user's whole identity (groups, group and user ids:
// real, effective, saved and file system's), each change checked, and
// hands back what read_file gives. This process's own identity is never
// changed. Taking another's needs root's powers (the launcher holds them
// until it drops them); a change refused is Kind::Identity.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, FileError> read_file(
    const std::string& path, const User& user);

// The file's entries for the display, read (for `user`, when given) and
// matched as above.
[[nodiscard]] std::expected<std::vector<Entry>, FileError> entries_for(const std::string& path,
    const Display& display, std::string_view host_name, const std::optional<User>& user = std::nullopt);

// This host's name, as Xlib puts it in FamilyLocal entries.
[[nodiscard]] std::string host_name();

// Overwrites the entries' secrets before they go.
void wipe(std::vector<Entry>& entries);
// Overwrites a file's bytes, or the records written, before they go.
void wipe(std::vector<std::uint8_t>& bytes);

} // namespace confine::sandbox::x_authority
