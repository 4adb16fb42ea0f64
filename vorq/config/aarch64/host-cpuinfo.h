// Where the host's processor description comes from: the file named by
// VORQ_CPUINFO, else the kernel's /proc/cpuinfo.
#pragma once

#include <cstdio>

// The description opened for reading, or null when it cannot be opened.
FILE *open_host_cpuinfo();
