// What the launcher's tests share: a program run as a process to its end,
// and what it wrote to its files.
#pragma once

#include "brimtal_base/testing/spawn.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace launcher_test {

// How a program ended (its raw wait status, -1 when it could not be run or
// waited for) and what it wrote.
struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs a program with exactly this environment, at most 60 s; its output
// goes to files in `scratch`.
inline Ran run_process(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
    const std::filesystem::path& scratch)
{
    const std::filesystem::path out = scratch / "out.txt";
    const std::filesystem::path err = scratch / "err.txt";
    Ran ran;
    const pid_t pid
        = brimtal_base::testing::spawn_process(arguments, environment, { .out = out, .err = err });
    if (pid < 0) return ran;
    ran.status = brimtal_base::testing::wait_or_kill(pid, std::chrono::seconds(60));
    ran.out = slurp(out);
    ran.err = slurp(err);
    return ran;
}

} // namespace launcher_test
