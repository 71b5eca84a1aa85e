// A system library the launcher loads when it is first needed, not with the
// program: the launcher and the core are one program, and a library with
// dozens of its own would cost both processes' starts their page faults and
// relocations. Its header gives the types and the calls' signatures only.
#pragma once

#include <dlfcn.h>
#include <expected>
#include <fmt/format.h>
#include <string>
#include <string_view>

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
