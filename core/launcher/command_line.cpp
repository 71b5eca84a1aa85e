#include "core/launcher/command_line.hpp"

#include "brimtal_formats/detect/scoring.hpp"
#include "core/launcher/source.hpp"
#include "brimtal_base/descriptor.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace brimtal::launcher::command_line {

namespace {

namespace detect = brimtal_formats::detect::scoring;

// The options the core knows; only "--allow-local" takes a value.
constexpr std::string_view ALLOW_LOCAL = "--allow-local";
constexpr std::array<std::string_view, 2> FLAGS = { "--no-keychain", "--input-trace" };

// How recordings and page files are usually named.
constexpr std::array<std::string_view, 8> RECORDING_ENDINGS
    = { ".t42", ".vbi", ".pes", ".ts", ".tti", ".ttix", ".bin", ".ep1" };

bool ends_with_ignoring_case(std::string_view text, std::string_view ending)
{
    if (text.size() < ending.size()) return false;
    return std::ranges::equal(text.substr(text.size() - ending.size()), ending,
        [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a) == b; });
}

bool has_scheme(std::string_view argument)
{
    if (argument.find("://") != std::string_view::npos) return true;
    constexpr std::string_view START = "brimtal:";
    return argument.size() >= START.size()
        && std::ranges::equal(argument.substr(0, START.size()), START,
            [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a) == b; });
}

PathProblem from_errno(int error)
{
    if (error == ENOENT || error == ENOTDIR) return PathProblem::Missing;
    return PathProblem::Unreadable;
}

// Whether the file's first bytes are a stream format the decoder reads.
std::expected<void, PathProblem> check_file(const std::filesystem::path& path, std::size_t size_bytes)
{
    if (size_bytes > MAX_SOURCE_BYTES) return std::unexpected(PathProblem::TooLarge);
    brimtal_base::descriptor::Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.is_open()) return std::unexpected(from_errno(errno));
    std::array<std::uint8_t, detect::DETECTION_BYTES> head {};
    auto read = brimtal_base::descriptor::read_up_to(fd.get(), head);
    if (!read) return std::unexpected(PathProblem::Unreadable);
    const auto end = *read < head.size() ? detect::EndOfInput::Yes : detect::EndOfInput::No;
    if (!std::holds_alternative<detect::Found>(detect::detect(std::span(head).first(*read), end)))
        return std::unexpected(PathProblem::NotARecording);
    return {};
}

} // namespace

std::string_view display(PathProblem problem)
{
    switch (problem) {
    case PathProblem::Missing:
        return "there is no such file or folder";
    case PathProblem::Unreadable:
        return "this file cannot be read: permission denied";
    case PathProblem::NotAFile:
        return "this is not a file: only recordings and folders of page files can be opened";
    case PathProblem::Private:
        return "hidden files and folders in the home folder, brimtal's own folders and the system's folders are "
               "not opened";
    case PathProblem::TooLarge:
        return "this file is larger than 64 MiB, the most one channel may be";
    case PathProblem::NotARecording:
        return "this is not a teletext recording or page file (T42, sliced VBI, PES, transport stream or TTI)";
    case PathProblem::EmptyFolder:
        return "this folder holds no teletext recording or page file";
    }
    std::unreachable();
}

bool names_a_path(std::string_view argument, const std::filesystem::path& working_folder)
{
    if (argument.empty() || has_scheme(argument)) return false;
    if (argument.starts_with('/') || argument.starts_with('.') || argument.starts_with('~')) return true;
    if (std::ranges::any_of(
            RECORDING_ENDINGS, [&](std::string_view ending) { return ends_with_ignoring_case(argument, ending); }))
        return true;
    struct stat status { };
    return ::lstat((working_folder / argument).c_str(), &status) == 0;
}

std::filesystem::path absolute_path(std::string_view argument, const std::filesystem::path& working_folder)
{
    std::filesystem::path path(argument);
    if (argument == "~" || argument.starts_with("~/")) {
        // A shell leaves "~" alone inside quotes; the user still meant home.
        if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
            path = std::filesystem::path(home) / std::string(argument.substr(std::min<std::size_t>(2, argument.size())));
    }
    if (path.is_relative()) path = working_folder / path;
    path = path.lexically_normal();
    // "folder/" names the folder; the trailing separator would only show as an empty name.
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
    return path;
}

std::expected<void, PathProblem> check_path(const std::filesystem::path& path, const SourceRules& rules)
{
    std::error_code failed;
    const std::filesystem::path canonical = std::filesystem::canonical(path, failed);
    if (failed) return std::unexpected(from_errno(failed.value()));
    if (is_within(rules, canonical)) return std::unexpected(PathProblem::Private);
    struct stat status { };
    if (::stat(canonical.c_str(), &status) != 0) return std::unexpected(from_errno(errno));
    if (S_ISREG(status.st_mode)) return check_file(canonical, static_cast<std::size_t>(status.st_size));
    if (!S_ISDIR(status.st_mode)) return std::unexpected(PathProblem::NotAFile);
    if (::access(canonical.c_str(), R_OK | X_OK) != 0) return std::unexpected(from_errno(errno));
    // The broker takes a folder's recordings and page files and passes over
    // the rest: one is enough to open it.
    auto names = list_directory(canonical, MAX_FOLDER_FILES);
    if (!names) return std::unexpected(PathProblem::Unreadable);
    const bool has_recording = std::ranges::any_of(*names, [&](const std::string& name) {
        const std::filesystem::path file = canonical / name;
        struct stat file_status { };
        return !is_within(rules, file) && ::stat(file.c_str(), &file_status) == 0
            && check_file(file, static_cast<std::size_t>(file_status.st_size)).has_value();
    });
    if (!has_recording) return std::unexpected(PathProblem::EmptyFolder);
    return {};
}

Checked check(std::span<const char* const> arguments, const std::filesystem::path& working_folder,
    const SourceRules& rules)
{
    Checked checked;
    if (arguments.empty()) return checked;
    checked.arguments.emplace_back(arguments[0]);
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == ALLOW_LOCAL) {
            checked.arguments.emplace_back(argument);
            if (i + 1 < arguments.size()) checked.arguments.emplace_back(arguments[++i]);
            continue;
        }
        if (std::ranges::find(FLAGS, argument) != FLAGS.end() || !names_a_path(argument, working_folder)) {
            checked.arguments.emplace_back(argument);
            continue;
        }
        const std::filesystem::path path = absolute_path(argument, working_folder);
        if (auto fine = check_path(path, rules); !fine) {
            checked.refused.push_back({ std::string(argument), fine.error(), checked.arguments.size() });
            continue;
        }
        checked.arguments.push_back(path.native());
    }
    return checked;
}

} // namespace brimtal::launcher::command_line
