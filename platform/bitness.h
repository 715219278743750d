// Which build runs: the width of its pointers, and on Windows whether a
// 32-bit program runs on 64-bit Windows (WOW64). Windows keeps the data
// sources and drivers of the two widths apart, so a user who reads a
// companion's report must know which one asked.
#ifndef PINGBASE_PLATFORM_BITNESS_H
#define PINGBASE_PLATFORM_BITNESS_H

#include <string>

// "64-bit", "32-bit", or "32-bit, under WOW64".
std::string BuildBitness();

// A 32-bit program on 64-bit Windows: its registry view is the 32-bit one
// and the other view exists. False elsewhere.
bool RunsUnderWow64();

#endif
