#include "core/entry.hpp"

#include "confine/broker/client.hpp"
#include "confine/capabilities.hpp"
#include "confine/environment.hpp"
#include "confine/spawn.hpp"
#include "core/launcher/command_line.hpp"
#include "core/launcher/run.hpp"
#include "core/launcher/source_rules.hpp"
#include "core/settings/folder.hpp"
#include "core/trusted_core/run.hpp"

#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <vector>

namespace brimtal {

namespace {

constexpr std::string_view CORE_OPTION = "--core";

int trusted_core_main(std::span<const char* const> arguments)
{
    // The core holds the cookie key and every kept file: no core dump, and
    // no other process of this user may trace it or read its memory.
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        fmt::print(stderr, "brimtal: cannot keep the trusted core from being traced\n");
        return 1;
    }
    // The settings folder's confinement is the sandbox runner's; the core reports what it got.
    auto report = confine::spawn::apply(confine::role::Role { confine::role::Kind::TrustedCore });
    if (!report) {
        fmt::print(stderr, "brimtal: {}\n", confine::spawn::display(report.error()));
        return 1;
    }
    const std::string report_text = report->display();
    fmt::print(stderr, "brimtal: the trusted core is confined: {}\n", report_text);
    auto broker = confine::broker::client::Broker::from_parent();
    if (!broker) {
        fmt::print(stderr, "brimtal: {}\n", broker.error().display());
        return 1;
    }
    const std::vector<std::string> options(arguments.begin() + 2, arguments.end());
    if (auto ran = trusted_core::run(std::move(*broker), options, report_text); !ran) {
        fmt::print(stderr, "brimtal: {}\n", ran.error());
        return 1;
    }
    return 0;
}

} // namespace

int main(std::span<const char* const> arguments)
{
    if (arguments.size() > 1 && std::string_view(arguments[1]) == CORE_OPTION)
        return trusted_core_main(arguments);
    // Started as root, the browser keeps none of root's powers from here
    // on: the recordings named below are checked with the rights the
    // launcher later reads them with, so a file only root's powers could
    // read is told as unreadable instead of refused without a reason.
    // The window's X cookie is read first: under sudo the desktop user's
    // file is closed to a root without its powers.
    confine::environment::take_display_authority();
    // The settings are kept in this user's folders, never in those of a
    // desktop user whose environment sudo -E handed on.
    settings::keep_to_this_users_own();
    if (auto dropped = confine::capabilities::drop(); !dropped) {
        fmt::print(stderr, "brimtal: cannot drop this program's capabilities: {}\n", dropped.error().display());
        return 1;
    }
    // Recordings named on the command line: relative paths made absolute,
    // and the ones that cannot open handed to the core with the reason in
    // plain words, for a tab that tells the user (the broker would only
    // say "not a channel this browser can open").
    std::error_code failed;
    std::filesystem::path working_folder = std::filesystem::current_path(failed);
    if (failed) working_folder = "/";
    const auto checked
        = launcher::command_line::check(arguments, working_folder, launcher::rules_from_environment());
    std::vector<std::string> core_given;
    auto refused = checked.refused.begin();
    for (std::size_t i = 0; i <= checked.arguments.size(); ++i) {
        for (; refused != checked.refused.end() && refused->place == i; ++refused) {
            core_given.emplace_back(trusted_core::REFUSED_OPTION);
            core_given.push_back(launcher::command_line::absolute_path(refused->argument, working_folder).native());
            core_given.emplace_back(launcher::command_line::display(refused->problem));
        }
        if (i < checked.arguments.size()) core_given.push_back(checked.arguments[i]);
    }
    std::vector<const char*> given;
    for (const std::string& argument : core_given)
        given.push_back(argument.c_str());
    if (auto ran = launcher::run(given); !ran) {
        fmt::print(stderr, "brimtal: {}\n", ran.error());
        return 1;
    }
    return 0;
}

} // namespace brimtal
