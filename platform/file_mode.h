// Who may read or change a file, where the platform says so in mode bits:
// explain warns of a settings file that others may read or change.
#ifndef PINGBASE_FILE_MODE_H
#define PINGBASE_FILE_MODE_H

struct FileModeRecord {
    bool known;            // false where the platform keeps no mode bits (Windows: access lists)
    unsigned bits;         // the permission bits, 07777
    bool othersRead;
    bool othersWrite;
    bool groupWrite;
};

FileModeRecord FileModeOf(const char* path);

// write --help's words for who may read the file it makes, and for a file
// it replaces: mode bits where the platform has them, the folder's access
// list on Windows (a new file inherits it, and the replacement is new).
const char* NewFileRightsText();
const char* ReplacedFileRightsText();

#endif
