// Saving the kept files when the disk refuses: the user is told once, in
// the address strip, when a file first cannot be saved; the change stays
// in memory and is saved with the next change of that file and at the
// end of the run. A later save that succeeds says so.
#pragma once

#include "core/trusted_core/telling.hpp"

#include <cstdint>
#include <set>
#include <string_view>

namespace brimtal::trusted_core {

// The files the core keeps in the settings folder, for the saves that failed.
enum class KeptFile : std::uint8_t { Settings, Bookmarks, Session, Cookies, History };

// A save of the file failed: the first failure of a run of them (the file
// not yet among `failed_saves`) goes to standard error, the console and
// the strip's notice; the ones after it are quiet.
void save_failed(std::set<KeptFile>& failed_saves, Telling& telling, KeptFile file, std::string_view line);

// A save of the file succeeded; after failures, a line says it is saved again.
void save_succeeded(std::set<KeptFile>& failed_saves, Telling& telling, KeptFile file);

// The sentence the user is shown when the file first cannot be saved.
[[nodiscard]] std::string_view save_failed_notice(KeptFile file);

} // namespace brimtal::trusted_core
