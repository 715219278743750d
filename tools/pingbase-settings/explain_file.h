// explain's reading of the file: what pingbase will misread in it,
// decided pair by pair as the file is read, so that a file of any size is
// explained in bounded memory.
#ifndef PINGBASE_SETTINGS_TOOL_EXPLAIN_FILE_H
#define PINGBASE_SETTINGS_TOOL_EXPLAIN_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A file may hold any number of pairs (a device or a sparse file would
// never end), so the scan keeps nothing per pair: each warning is decided
// as its pair is read, and of each kind only the first few are kept.
enum WarningKind {
    WARN_CATCH_ALL,
    WARN_NEAR_KEY,
    WARN_PARTIAL_BLOCK,
    WARN_NOT_HEX,
    WARN_HEADING_SPLIT,
    WARN_RECORD_SPLIT,
    WARN_CLIENT_CUT,
    WARN_KEY_CUT,
    WARN_VALUE_CUT,
    WARN_KINDS
};

struct PairWarning {
    WarningKind kind;
    int32_t line;
    std::string text;
    unsigned long long pairIndex;   // for an entry that answers every lookup: how many it shadows
};

struct FileFacts {
    std::vector<PairWarning> kept;                // in file order, at most kKeptPerKind of each kind
    unsigned long long seen[WARN_KINDS] = {};     // all of each kind
    unsigned long long pairs = 0;
    unsigned long long lines = 0;
    int32_t unpairedLine = 0;
    bool missingLineEnd = false;
    int32_t missingLineEndAt = 0;
    int32_t substituteLine = 0;
    unsigned long long bytesAfterSubstitute = 0;
};

// Reads the whole file from its start.
FileFacts ScanFile(FILE* file);

// One warning line; returns 1, for the count of warnings.
unsigned long long Warn(int32_t line, const std::string& text);

// The warnings of the file (path: for its mode); returns how many there were.
unsigned long long PrintWarnings(const char* path, const FileFacts& facts);

#endif
