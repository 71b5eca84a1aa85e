/*
 * Checks the way of a cookie store to disk and back: export_text writes the channels and the jar
 * as text, seal encrypts it, save puts it in the folder, and load, open and import_text undo these
 * steps. The cases pin the cipher to a published vector, the sealed layout to exact sizes, and the
 * import to what it reports and drops. Times are passed in rather than read from a clock, so
 * expiry gives the same result in every run. Cases that touch the disk work in a temporary folder
 * of their own.
 */
#include "core/cookies/file.hpp"
#include "update/testing/temp_folder.hpp"

#include <array>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cookie_file_test {

namespace {

using namespace brimtal::cookies;
namespace file = brimtal::cookies::file;
using update::testing::read_file;
using update::testing::TempFolder;
using update::testing::write_file;

// Every lifetime below counts from this second, so a cookie with Max-Age=1000 is still alive at
// NOW + 1.
constexpr Time NOW = 1'700'000'000;

// Fills the key with 32 consecutive values: key_of(0x80) is 80, 81 and so on up to 9f, the key of
// the RFC's vector. Different first bytes give keys that differ in every byte.
std::array<std::uint8_t, 32> key_of(std::uint8_t first)
{
    std::array<std::uint8_t, 32> key {};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(first + i);
    return key;
}

std::string hex(std::string_view bytes)
{
    std::string out;
    // The bytes are taken as unsigned: a negative char would index before the digits. 0xd3 gives
    // "d3".
    for (unsigned char b : bytes) {
        out += "0123456789abcdef"[b >> 4];
        out += "0123456789abcdef"[b & 15];
    }
    return out;
}

Channel channel(std::string_view address)
{
    // value() throws when the address makes no channel, so a mistyped address fails its test at
    // once.
    return Channel::of(address).value();
}

// Builds the request the channel itself would make: its own host, secure exactly when the channel
// is. Only the path is the caller's choice.
Request request_of(const Channel& channel, std::string_view path)
{
    return { channel.host, path, channel.secure };
}

mode_t mode_of(const std::filesystem::path& path)
{
    struct stat status { };
    // lstat looks at the entry itself and does not follow a link. The mask drops the file type
    // bits, so the result compares directly with modes such as 0600; a missing file gives 0, which
    // no test expects.
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(CookieCipher, Rfc8439AeadVector)
{
    const auto key = key_of(0x80);
    const std::array<std::uint8_t, 12> nonce { 0x07, 0, 0, 0, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46,
        0x47 };
    // Written as a plain literal, which works only because none of the 12 bytes is zero: the
    // view's length ends at the first zero byte.
    const std::string_view associated = "\x50\x51\x52\x53\xc0\xc1\xc2\xc3\xc4\xc5\xc6\xc7";
    const std::string_view plain
        = "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
          "future, sunscreen would be it.";
    ASSERT_EQ(plain.size(), 114U);
    const auto sealed = file::cipher::encrypt(key, nonce, associated, plain);
    ASSERT_TRUE(sealed);
    // The ciphertext is as long as the text, 114 bytes, and the 16 bytes of the tag follow it.
    ASSERT_EQ(sealed->size(), 114U + 16U);
    EXPECT_EQ(hex(sealed->substr(0, 8)), "d31a8d34648e60db");
    EXPECT_EQ(hex(sealed->substr(sealed->size() - 16)), "1ae10b594f09e26a7e902ecbd0600691");
    EXPECT_EQ(hex(sealed->substr(106, 8)), "d26586cec64b6116"); // the ciphertext's last bytes
    EXPECT_EQ(file::cipher::decrypt(key, nonce, associated, *sealed), plain);
    // The tag covers the associated data as well, so the right key and nonce are not enough when
    // that data differs.
    EXPECT_FALSE(file::cipher::decrypt(key, nonce, "other", *sealed));
}

TEST(CookieFile, SealAndOpen)
{
    const auto key = key_of(1);
    const auto sealed = file::seal(key, "");
    ASSERT_TRUE(sealed);
    // The smallest sealed file: a first line of 43 bytes, a nonce of 12, no ciphertext and a tag
    // of 16.
    EXPECT_EQ(sealed->size(), 71U);
    EXPECT_TRUE(sealed->starts_with("brimtal-cookies-sealed 1 chacha20-poly1305\n"));
    // An empty text that opens must stay distinct from a failure to open: the result holds "" here
    // and holds nothing in the refusals below.
    EXPECT_EQ(file::open(key, *sealed), "");

    const std::string inner = "brimtal-cookie-file 1\n\nbrimtal-cookies 2\n";
    // The same text is sealed twice under one key. If both used one nonce, they would share a
    // keystream, and comparing the two files would reveal how their texts differ.
    const auto first = file::seal(key, inner);
    const auto second = file::seal(key, inner);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->substr(43, 12), second->substr(43, 12)); // a new nonce for every seal
    EXPECT_EQ(file::open(key, *first), inner);
    EXPECT_FALSE(file::open(key_of(2), *first));
    // Any single changed byte: first line, nonce, ciphertext or tag.
    for (std::size_t i = 0; i < first->size(); ++i) {
        std::string damaged = *first;
        // Flipping the lowest bit changes the byte whatever its value, so no position is tested
        // with an undamaged copy.
        damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
        EXPECT_FALSE(file::open(key, damaged)) << "byte " << i;
    }
    EXPECT_FALSE(file::open(key, first->substr(0, first->size() - 1)));
    // 70 bytes are one fewer than the smallest sealed file, too short to hold the first line, the
    // nonce and the tag.
    EXPECT_FALSE(file::open(key, sealed->substr(0, 70)));
    EXPECT_FALSE(file::open(key, ""));
}

TEST(CookieFile, LoadLimitsAndMissingFile)
{
    TempFolder folder;
    // Two ways to be missing: a folder without the file, and a folder that does not exist. Neither
    // is an error: load succeeds with an empty inner optional, while the outer result is kept for
    // real failures.
    for (const auto& place : { folder.path(), folder / "none" }) {
        auto missing = file::load(place);
        ASSERT_TRUE(missing);
        EXPECT_FALSE(*missing);
    }
    // Removing a file that is not there succeeds, so callers need not look for it first.
    EXPECT_TRUE(file::remove(folder.path()));

    ASSERT_EQ(file::MAX_FILE_BYTES, 33'554'503U);
    // The largest inner text, 33554432 bytes, plus the 71 bytes that sealing adds.
    const auto path = folder / "cookies.bin";
    write_file(path, "");
    // truncate extends the empty file with zero bytes, which gives the exact size without writing
    // 32 MiB. load checks only the size: these zeros would never open as a sealed file.
    ASSERT_EQ(::truncate(path.c_str(), file::MAX_FILE_BYTES), 0);
    auto loaded = file::load(folder.path());
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ((*loaded)->size(), file::MAX_FILE_BYTES);
    ASSERT_EQ(::truncate(path.c_str(), file::MAX_FILE_BYTES + 1), 0);
    // Unreadable, so a file that is opened fails otherwise: the size alone refuses it.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    auto refused = file::load(folder.path());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(folder.path()), "the cookie file is larger than 33554503 bytes");
    // Removal needs no right to read the file, only to change its folder, so even a file that load
    // refuses can be deleted.
    EXPECT_TRUE(file::remove(folder.path()));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(CookieFile, ExportOfAStoreWithoutJar)
{
    Store empty;
    // The version line, then the empty line that ends the list of channels; without a jar nothing
    // follows. Importing exactly this must create no channel and report nothing.
    EXPECT_EQ(empty.export_text(NOW), "brimtal-cookie-file 1\n\n");
    Store store;
    const auto report = store.import_text("brimtal-cookie-file 1\n\n", NOW);
    EXPECT_EQ(report.count(), 0U);
    EXPECT_TRUE(store.channels.empty());
}

// A full kept jar, nearly every byte of it used: its export ends with the
// jar's whole text, as written into a buffer of the file's limit, and
// imports whole.
TEST(CookieFile, ExportOfAFullJar)
{
    Store store;
    for (int i = 0; i < 20; ++i) {
        const Channel c = channel(fmt::format("https://h{}.example/", i));
        // Offers 20 * 180 = 3600 cookies with values of 1400 to 1579 bytes. Whether a single one
        // is taken does not matter; the two asserts after the loops check that the jar ended up
        // nearly full.
        for (int j = 0; j < 180; ++j)
            (void)store.store(Jars::Kept, c, request_of(c, "/"),
                fmt::format("k{}={}; Max-Age={}", j, std::string(1400 + j, 'v'), 1000 + j), NOW);
    }
    const Jar& jar = *store.jars[0];
    ASSERT_GT(jar.count(), 2700U);
    ASSERT_GT(jar.used_bytes, jar.bytes.size() - 2000);

    std::vector<char> buffer(MAX_INNER_BYTES);
    brimtal_web::bytes::Writer out(buffer);
    // Every cookie offered has a Max-Age and is alive at NOW, so all that the jar holds must be
    // written; a lower number would mean that the buffer ran out.
    ASSERT_EQ(store.jars[0]->write_persistent(NOW, out), jar.count());
    const std::string exported = store.export_text(NOW);
    // The first empty line ends the channels; the jar's text starts right after its two newlines.
    const std::size_t jar_text = exported.find("\n\n") + 2;
    EXPECT_EQ(exported.substr(jar_text), out.text());

    Store again;
    EXPECT_EQ(again.import_text(exported, NOW).count(), 0U);
    // Exporting the imported store gives the same bytes, so names, order and expiry times all
    // survive the round trip.
    EXPECT_EQ(again.export_text(NOW), exported);
}

TEST(CookieFile, ImportReportsWhatItDrops)
{
    struct Case {
        std::string_view text;
        std::vector<std::string> lines;
    };
    // One byte over the limit. The text has no version line either, so the message expected for it
    // shows that the length is checked first.
    const std::string big(MAX_INNER_BYTES + 1, 'x');
    for (const Case& c : {
             Case { big, { "the cookie file is longer than 33554432 bytes; none read" } },
             Case { "brimtal-cookie-file 2\n\n", { "the cookie file has no version line; none read" } },
             Case { "", { "the cookie file has no version line; none read" } },
             Case { "brimtal-cookie-file 1\nchannel\tc0\thttp://a/\n",
                 { "the cookie file has no end to its channels; none read" } },
         }) {
        Store store;
        EXPECT_EQ(store.import_text(c.text, NOW).lines(), c.lines) << c.text.substr(0, 40);
        EXPECT_TRUE(store.channels.empty());
    }

    Store store;
    store.channel_name(channel("http://known.example/")); // c0
    // Only a.example and b.example come in under their own names. A carriage return before the
    // newline is accepted, and the line holding nothing else neither ends the list nor counts as
    // dropped: the channel lines after it are still read, up to the truly empty line.
    const std::string text = "brimtal-cookie-file 1\n"
                             "channel\tc3\thttp://a.example/\n"
                             "channel\tc9\thttps://b.example:8443/tv/\r\n"
                             "\r\n"
                             "channel\tc3\thttp://c.example/\n"        // name repeated
                             "channel\tc4\thttp://a.example/\n"        // key repeated
                             "channel\tc5\thttp://known.example/\n"    // key already in the store
                             "channel\tc0\thttp://d.example/\n"        // name already in the store
                             "channel\tc\thttp://e.example/\n"         // no number
                             "channel\tc1x\thttp://f.example/\n"       // not a number
                             "channel\tc6\thttp://G.example/\n"        // not canonical
                             "channel\tc7\thttp://g.example/x\n"       // not canonical: not a directory
                             "channel\tc8\thttp://g.example/\textra\n" // a fourth field
                             "channel\tc012345678901234567890\thttp://g.example/\n"
                             "chanel\tc10\thttp://g.example/\n"
                             "channel\tc11\tws://g.example/\n"
                             "\n"
                             "brimtal-cookies 2\n";
    const auto report = store.import_text(text, NOW);
    // The ten are the repeated name c3, the repeated key of a.example, the three bad numbers, the
    // two addresses that are not canonical, the line with a fourth field, the misspelt word and
    // the ws address. The lines for known.example and d.example are not among them.
    EXPECT_EQ(report.lines(), std::vector<std::string>(10, "a channel line of the cookie file dropped"));
    EXPECT_EQ(store.names.at("http://a.example/"), "c3");
    EXPECT_EQ(store.channels.at("c9").key, "https://b.example:8443/tv/");
    // A channel the store knows keeps the store's name; one whose name the
    // store gives another gets a new one.
    EXPECT_EQ(store.names.at("http://known.example/"), "c0");
    // The new name is one above the highest in use, c9. The names c10 and c11 on dropped lines
    // reserve nothing, which is why new.example gets c11 below.
    EXPECT_EQ(store.names.at("http://d.example/"), "c10");
    EXPECT_EQ(store.channels.size(), 4U);
    // Neither naming a channel nor this import marks the store as changed.
    EXPECT_FALSE(store.changed);
    EXPECT_EQ(store.channel_name(channel("http://new.example/")), "c11");
}

// A store with cookies of several channels, kept and private, session and persistent.
Store filled_store()
{
    // Each of the five channels gets four kept cookies with a lifetime, one kept session cookie
    // and one private cookie. Only the first four belong in the file, so a full export holds 20
    // cookies.
    Store store;
    for (int i = 0; i < 5; ++i) {
        const Channel c = channel(fmt::format("https://h{}.example/tv/", i));
        for (int j = 0; j < 4; ++j)
            EXPECT_TRUE(store.store(
                Jars::Kept, c, request_of(c, "/tv/"), fmt::format("k{}=v{}; Max-Age=1000", j, i), NOW));
        EXPECT_TRUE(store.store(Jars::Kept, c, request_of(c, "/tv/"), "session=1", NOW));
        EXPECT_TRUE(store.store(Jars::Private, c, request_of(c, "/tv/"), "private=1; Max-Age=1000", NOW));
    }
    return store;
}

TEST(CookieFile, SaveAndLoadKeepTheCookies)
{
    TempFolder folder;
    const auto key = key_of(7);
    Store store = filled_store();
    // Blocked before the save, so neither the cookies nor the address of this channel may reach
    // the file.
    store.block("https://h2.example/tv/", true);
    // Neither of the two folders exists yet; save has to create both, and the last one must be
    // open to its owner alone.
    const auto place = folder / "config" / "brimtal";
    ASSERT_TRUE(file::save(place, key, store, NOW));
    EXPECT_EQ(mode_of(place / "cookies.bin"), 0600U);
    EXPECT_EQ(mode_of(place), 0700U);
    // The new version is written under this name before it takes the file's place; a successful
    // save leaves none behind.
    EXPECT_FALSE(std::filesystem::exists(place / "cookies.bin.new"));
    const std::string bytes = read_file(place / "cookies.bin");
    // Nothing readable in the file. The markers are long enough that random
    // sealed bytes never hold them by chance.
    EXPECT_EQ(bytes.find("h1.example"), std::string::npos);
    EXPECT_EQ(bytes.find("session=1"), std::string::npos);

    auto loaded = file::load(place);
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_FALSE(file::open(key_of(8), **loaded));
    auto inner = file::open(key, **loaded);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->find("h2.example"), std::string::npos);

    Store again;
    EXPECT_EQ(again.import_text(*inner, NOW + 1).count(), 0U);
    // The names come back as they were, without the blocked channel; the lambda removes it from a
    // copy, so the store itself stays as it is.
    EXPECT_EQ(again.names, [&] {
        auto names = store.names;
        names.erase("https://h2.example/tv/");
        return names;
    }());
    for (int i = 0; i < 5; ++i) {
        const Channel c = channel(fmt::format("https://h{}.example/tv/", i));
        // The header holds the four cookies with a lifetime and no "session=1", as session cookies
        // are not saved. The blocked channel 2 gets nothing, and neither does any channel's
        // private jar.
        const std::string wanted = i == 2 ? "" : fmt::format("k0=v{0}; k1=v{0}; k2=v{0}; k3=v{0}", i);
        EXPECT_EQ(again.header_for(Jars::Kept, c, request_of(c, "/tv/"), Site::Same, NOW + 1), wanted);
        EXPECT_EQ(again.header_for(Jars::Private, c, request_of(c, "/tv/"), Site::Same, NOW + 1), "");
    }

    // An older file with a channel now blocked: its cookies are dropped on import.
    Store blocking;
    blocking.block("https://h1.example/tv/", true);
    Store older = filled_store();
    const auto report = blocking.import_text(older.export_text(NOW), NOW);
    EXPECT_EQ(
        report.lines(), std::vector<std::string> { "4 cookies of no channel, or a blocked one, dropped" });
    // Of the 20 cookies exported, the four of the blocked h1 are dropped and reported together in
    // one line.
    EXPECT_EQ(blocking.jars[0]->count(), 16U);
}

// The kept cookies opened once the run has cookies of its own (the key
// came late): both are kept, the run's cookie wins over a kept one of the
// same name, and a kept channel whose name the run gave another channel
// takes a new name.
TEST(CookieFile, KeptCookiesJoinThoseOfTheRun)
{
    Store kept;
    const Channel a = channel("https://a.example/");
    const Channel b = channel("https://b.example/");
    ASSERT_TRUE(kept.store(Jars::Kept, a, request_of(a, "/"), "old=1; Max-Age=1000", NOW)); // c0
    ASSERT_TRUE(kept.store(Jars::Kept, b, request_of(b, "/"), "k=kept; Max-Age=1000", NOW)); // c1
    const std::string text = kept.export_text(NOW);

    Store run;
    ASSERT_TRUE(run.store(Jars::Kept, b, request_of(b, "/"), "k=new; Max-Age=1000", NOW)); // c0 here
    // In the kept text c0 is a.example and c1 is b.example, while in this run c0 is already
    // b.example. So b keeps c0 and a needs a new name: c2, because the text itself uses c1. The
    // cookies must follow their channel, not the name written beside them.
    EXPECT_EQ(run.import_text(text, NOW).count(), 0U);
    EXPECT_EQ(run.header_for(Jars::Kept, b, request_of(b, "/"), Site::Same, NOW), "k=new");
    EXPECT_EQ(run.header_for(Jars::Kept, a, request_of(a, "/"), Site::Same, NOW), "old=1");
    EXPECT_EQ(run.names.at(b.key), "c0");
    EXPECT_EQ(run.names.at(a.key), "c2");
    EXPECT_TRUE(run.changed);
}

TEST(CookieFile, DeletionByMaxAgeZeroReachesTheFile)
{
    TempFolder folder;
    const auto key = key_of(3);
    Store store;
    const Channel c = channel("https://h.example/");
    ASSERT_TRUE(store.store(Jars::Kept, c, request_of(c, "/"), "token=secret; Max-Age=1000", NOW));
    ASSERT_TRUE(file::save(folder.path(), key, store, NOW));
    // Cleared by hand, so that the mark checked below can only come from the deletion.
    store.changed = false;
    (void)store.store(Jars::Kept, c, request_of(c, "/"), "token=; Max-Age=0", NOW + 1);
    ASSERT_TRUE(store.changed);
    ASSERT_TRUE(file::save(folder.path(), key, store, NOW + 1));
    const auto inner = file::open(key, file::load(folder.path()).value().value());
    ASSERT_TRUE(inner);
    // Neither the cookie nor a trace of its deletion may stay in the file: the name itself has to
    // be gone from the opened text.
    EXPECT_EQ(inner->find("token"), std::string::npos);
}

TEST(CookieFile, FailedSaveKeepsThePreviousFile)
{
    TempFolder folder;
    const auto key = key_of(3);
    Store store = filled_store();
    ASSERT_TRUE(file::save(folder.path(), key, store, NOW));
    const std::string before = read_file(folder / "cookies.bin");
    std::filesystem::create_directory(folder / "cookies.bin.new");
    // The entry inside keeps the folder from being removed like a file or an empty folder, so the
    // name of the new version stays blocked and save has to fail.
    std::filesystem::create_directory(folder / "cookies.bin.new" / "x");
    auto failed = file::save(folder.path(), key, store, NOW);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, file::Error::Kind::File);
    // Each seal takes a new nonce, so even a rewrite with the same cookies would change the bytes;
    // equal bytes mean that the old file was not touched.
    EXPECT_EQ(read_file(folder / "cookies.bin"), before);
}

} // namespace

} // namespace cookie_file_test
