// Which local paths the launcher lets the core read. The input is a path's
// tail, put below folders whose answer is known: below a protected folder
// or a hidden folder of home it must be refused; below home with no hidden
// component, and outside home and every protected folder, it must not be.
// Tails with "." or ".." components are passed over: the rules are asked
// about canonical paths only.
#include "core/launcher/source_rules.hpp"

#include "fuzz/support/check.hpp"
#include "fuzz/support/kept_file.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

// A home that no file system holds, in a fresh folder of the run's own,
// so that making the rules canonical leaves it as it is written.
const std::string& home()
{
    static const std::string made
        = (std::filesystem::canonical(fuzz::scratch_folder()) / "home/user/").native();
    return made;
}

const brimtal::launcher::SourceRules& rules()
{
    static const brimtal::launcher::SourceRules made
        = brimtal::launcher::canonical_in(std::filesystem::path(home()).parent_path(),
            { home() + ".config/brimtal", home() + "Library", "/etc", "/proc" });
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string tail(fuzz::as_text(data, size));
    if (tail.find('\0') != std::string::npos) return 0;
    const std::filesystem::path relative(tail);
    bool hidden = false;
    for (const std::filesystem::path& component : relative) {
        if (component == "." || component == "..") return 0;
        if (component.native().starts_with('.')) hidden = true;
    }
    using brimtal::launcher::is_within;
    const std::string& home = ::home();
    FUZZ_CHECK(is_within(rules(), "/etc/" + tail), "a path in a protected folder is allowed");
    FUZZ_CHECK(
        is_within(rules(), home + "Library/" + tail), "a path in a protected folder of home is allowed");
    FUZZ_CHECK(is_within(rules(), home + ".cache/" + tail), "a path in a hidden folder of home is allowed");
    FUZZ_CHECK(is_within(rules(), home + "Videos/" + tail) == hidden,
        "a path below home is judged by other than its hidden components");
    FUZZ_CHECK(
        !is_within(rules(), "/srv/tv/" + tail), "a path outside home and the protected folders is refused");
    FUZZ_CHECK(!is_within(rules(), "/etcetera/" + tail), "a folder is matched by its name's beginning");
    return 0;
}
