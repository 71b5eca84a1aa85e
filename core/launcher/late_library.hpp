// A system library the launcher loads when it is first needed, not with the
// program: the launcher and the core are one program, and a library with
// dozens of its own would cost both processes' starts their page faults and
// relocations. Its header gives the types and the calls' signatures only.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <expected>
#include <fmt/format.h>
#include <link.h>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>

namespace brimtal::launcher::late_library {

// Loads `name` for good (a library with threads of its own cannot be
// unloaded); where it cannot be, why, after `lacking` ("no secret store").
inline std::expected<void*, std::string> open(const char* name, std::string_view lacking)
{
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) return library;
    const char* why = dlerror();
    return std::unexpected(
        fmt::format("{}: {} cannot be loaded: {}", lacking, name, why != nullptr ? why : "no reason given"));
}

// Whether the loader would find library `name` without loading it: in a
// folder LD_LIBRARY_PATH names, or in one this process's own libraries were
// loaded from (the system's library folders).
inline bool can_be_found(const char* name)
{
    std::set<std::string> folders;
    if (const char* path = std::getenv("LD_LIBRARY_PATH")) {
        for (std::string_view rest = path; !rest.empty();) {
            const std::string_view folder = rest.substr(0, rest.find(':'));
            if (!folder.empty()) folders.emplace(folder);
            rest.remove_prefix(std::min(rest.size(), folder.size() + 1));
        }
    }
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* found) {
            const std::string_view file = info->dlpi_name != nullptr ? info->dlpi_name : "";
            const auto slash = file.rfind('/');
            if (slash != std::string_view::npos && slash > 0)
                static_cast<std::set<std::string>*>(found)->emplace(file.substr(0, slash));
            return 0;
        },
        &folders);
    for (const std::string& folder : folders)
        if (::access((folder + "/" + name).c_str(), R_OK) == 0) return true;
    return false;
}

// Takes one call of a loaded library; false where it lacks it.
template <typename F>
bool take(void* library, const char* name, F& call)
{
    call = reinterpret_cast<F>(dlsym(library, name));
    return call != nullptr;
}

// Why a library that loaded cannot serve.
inline std::string lacks_a_call(const char* name, std::string_view lacking)
{
    return fmt::format("{}: {} lacks a call it should have", lacking, name);
}

// The calls of library `name`, loaded and taken by `take_all(library,
// calls)` on the first use in the process; why not where that fails.
template <typename Calls, typename TakeAll>
std::expected<const Calls*, std::string> calls_of(const char* name, std::string_view lacking, TakeAll take_all)
{
    static const std::expected<Calls, std::string> loaded = [&]() -> std::expected<Calls, std::string> {
        auto library = open(name, lacking);
        if (!library) return std::unexpected(library.error());
        Calls calls;
        if (!take_all(*library, calls)) return std::unexpected(lacks_a_call(name, lacking));
        return calls;
    }();
    if (!loaded) return std::unexpected(loaded.error());
    return &*loaded;
}

} // namespace brimtal::launcher::late_library
