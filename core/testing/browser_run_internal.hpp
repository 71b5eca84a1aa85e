// What the harness's halves share (the processes and their lines in
// browser_run.cpp; the X server, the window and its pictures in
// browser_run_window.cpp): argument and environment lists as posix_spawn
// takes them.
#pragma once

#include <string>
#include <vector>

namespace browser_run::internal {

// The texts' C strings, ending with the null pointer; valid while the texts are.
inline std::vector<char*> c_strings(const std::vector<std::string>& texts)
{
    std::vector<char*> out;
    for (const auto& t : texts)
        out.push_back(const_cast<char*>(t.c_str()));
    out.push_back(nullptr);
    return out;
}

} // namespace browser_run::internal
