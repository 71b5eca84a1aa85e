/*
 * Turns the results of saves into messages, using the set of failed files as its memory. A file
 * entering the set is reported with a notice in the strip, and a file leaving it is reported as
 * saved again; a result that leaves the set unchanged says nothing. Three failed saves and then a
 * good one thus give one error line and one information line.
 */
#include "core/trusted_core/kept_files.hpp"

#include "core/trusted_core/timers.hpp"
#include "core/trusted_core/updates.hpp"

#include <utility>

namespace brimtal::trusted_core {

namespace {

std::string_view saved_again(KeptFile file)
{
    switch (file) {
    case KeptFile::Settings:
        return "the settings are saved again";
    case KeptFile::Bookmarks:
        return "the bookmarks are saved again";
    case KeptFile::Session:
        return "the open windows and tabs are saved again";
    case KeptFile::Cookies:
        return "the cookies are saved again";
    case KeptFile::History:
        return "the history is saved again";
    }
    // A new KeptFile needs a case in both switches; getting here is undefined behaviour.
    std::unreachable();
}

} // namespace

std::string_view save_failed_notice(KeptFile file)
{
    switch (file) {
    case KeptFile::Settings:
        return "The settings could not be saved; they are kept and saved again at the next change";
    case KeptFile::Bookmarks:
        return "The bookmarks could not be saved; they are kept and saved again at the next change";
    case KeptFile::Session:
        return "The open windows and tabs could not be saved; they are saved again at the next change";
    case KeptFile::Cookies:
        return "The cookies could not be saved; they are kept and saved again at the next change";
    case KeptFile::History:
        return "The history could not be saved; it is kept and saved again at the next visit";
    }
    std::unreachable();
}

void save_failed(Core& core, KeptFile file, std::string_view line)
{
    // insert gives false when the file is already in the set.
    if (!core.failed_saves.insert(file).second) return;
    core.report(std::nullopt, ConsoleLevel::Error, line);
    // The notice is stored before the strip is built from it, with the time at which it lapses.
    core.strip_notice = StripNotice { std::string(save_failed_notice(file)), later(core.now(), NOTICE_LIFETIME) };
    // A write that fails here fails again at the flush, which ends the run.
    (void)core.send_to_window(ToInterface { strip_with_notice(core.session, core.strip_notice, core.now()) });
}

void save_succeeded(Core& core, KeptFile file)
{
    // Nothing erased means no failure came before, the ordinary case.
    if (core.failed_saves.erase(file) == 0) return;
    core.report(std::nullopt, ConsoleLevel::Information, saved_again(file));
}

} // namespace brimtal::trusted_core
