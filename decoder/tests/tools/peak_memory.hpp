// The peak memory of a recording tool's own program, which the comparison
// of the two tools reads from their output.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The peak resident memory of this process's own program (VmHWM). Its
// ru_maxrss would be no smaller than the memory of the process that started
// it, as that stood when it was started: the kernel counts the address
// space that an exec replaces.
inline double peak_resident_mib()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    std::array<char, 256> line {};
    double kib = 0;
    while (std::fgets(line.data(), static_cast<int>(line.size()), status) != nullptr)
        if (std::strncmp(line.data(), "VmHWM:", 6) == 0) kib = std::strtod(line.data() + 6, nullptr);
    std::fclose(status);
    return kib / 1024.0;
}
