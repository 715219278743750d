// Settings file reader: two-line entries of ";"-separated fields, looked up
// by section, key or client number, the value decrypted to plain text.
#ifndef PINGBASE_SETTINGS_H
#define PINGBASE_SETTINGS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum {
    INI_FIELD_SIZE = 201,        // 200 characters + terminator
    INI_HEADING_SIZE = 200,      // a heading line holds at most 199 characters
    INI_RECORD_SIZE = 400,       // a record line at most 399
    INI_CLIENT_TEXT_SIZE = 12,   // the client field at most 11
    INI_READ_SIZE = 65536,       // bytes the reader takes from the file at a time
    INI_READ_SLACK = 64          // readable bytes after them, never filled from the file
};

struct IniEntryRecord {
    int32_t client;
    char section[INI_FIELD_SIZE];
    char key[INI_FIELD_SIZE];
    char value[INI_FIELD_SIZE];
};

// The result of the last lookup, overwritten by every GetIniEntry.
extern IniEntryRecord IniEntry;

// Which pair answered the last lookup and why; for tools that explain it.
struct IniLookupTraceRecord {
    int32_t found;          // 1 when an entry was taken
    int32_t headingLine;    // file line where its heading line began
    int32_t recordLine;     // file line where its record line began
    int32_t bySection;      // the three parts of the match test
    int32_t byKey;
    int32_t byClient;
};
extern IniLookupTraceRecord IniLookupTrace;

void GetIniEntry(const char* section, const char* key, int32_t client, const char* path);

// 1 (the default): pairs of short lines that need none of the text rules
// are tested where the reader holds them, without copying; 0: every pair
// is read line by line. Both give the same answers; tests compare them.
extern int32_t IniTestInPlace;

int32_t FindNthChar(const char* text, char ch, int32_t n);

// Writes at most destSize bytes: a copy that would not fit, terminator(s)
// included, is cut to destSize - 1 characters and a terminator.
void CopySubstring(const char* text, int32_t start, int32_t length, char* dest, size_t destSize);

// Opens a settings file for reading (path in UTF-8 on Windows). Anything
// but a regular file (a FIFO, socket, device or directory) counts as not
// openable, decided without blocking; a link to a regular file is one.
// Null with errno 0 for such a path, else with the error of the open.
FILE* OpenSettingsFile(const char* path, const char* mode);

// Where the next of one byte lies in the reader's buffer, searched again
// only once the reader has passed it, so that each byte's search covers a
// buffer once however many of them it holds.
struct IniByteMark {
    size_t at;               // at or after the position it was found from, or the buffer's length
    int known;               // at holds for the buffer's current fill
};

// Line-by-line reading with the text-mode rules applied here, so every
// platform reads a file the same way: CR directly before LF dropped, a lone
// CR kept, 0x1A ends the file.
struct IniLineReader {
    FILE* file;
    unsigned char buffer[INI_READ_SIZE + INI_READ_SLACK];   // slack: the scan reads whole windows
    size_t position;
    size_t length;
    int pushedBack;          // -1 when none
    int ended;               // end of file or 0x1A reached
    int32_t lineNumber;      // file line that the next read starts in
    int32_t substituteLine;  // line holding a 0x1A, 0 when none
    int32_t readError;       // the file could be opened but not read
    IniByteMark nextReturn;      // the next CR
    IniByteMark nextSubstitute;  // the next 0x1A
    IniByteMark nextZero;        // the next zero byte
};

void IniLineReaderStart(IniLineReader* reader, FILE* file);
// Reads like fgets into size bytes: at most size - 1 characters, stops after
// a line feed; returns the number read, 0 at the end. Bytes are kept as they
// are, zero bytes included.
size_t IniLineReaderRead(IniLineReader* reader, char* line, size_t size);

// The fields of one pair by the reader's rules; cut fields are counted in
// the flags so that tools can warn about them.
struct IniFieldCuts {
    int32_t client;
    int32_t key;
    int32_t value;
};
void ParseIniPair(const char* heading, const char* record, IniEntryRecord* entry, IniFieldCuts* cuts);

#endif
