// The lookup: the first pair of the file that answers a section, key or
// client, its value decrypted into IniEntry, and why it answered.
#include "internal.h"

#include "crypto.h"

IniEntryRecord IniEntry;
IniLookupTraceRecord IniLookupTrace;
int32_t IniTestInPlace = 1;

static void CopyShortLine(const char* line, const LineMarks& marks, char* dest)
{
    std::memcpy(dest, line, static_cast<size_t>(marks.lineFeed));
    dest[marks.lineFeed] = '\n';
    dest[marks.length] = '\0';
}

void GetIniEntry(const char* section, const char* key, int32_t client, const char* path)
{
    // The whole record, since it may still hold the last lookup's plain text.
    SecureWipe(&IniEntry, sizeof IniEntry);
    std::memset(&IniLookupTrace, 0, sizeof IniLookupTrace);

    FILE* file = OpenSettingsFile(path, "rb");
    if (file == nullptr)
        return;

    const LookupTarget target{section, std::strlen(section), key, std::strlen(key), client};
    static IniLineReader reader;
    IniLineReaderStart(&reader, file);
    char heading[INI_HEADING_SIZE];
    char record[INI_RECORD_SIZE];
    heading[0] = '\0';
    record[0] = '\0';
    for (;;) {
        PlainPair plain;
        PairMatch match;
        int32_t headingLine, recordLine;
        if (IniTestInPlace && TestShortPairs(&reader, target, &plain, &match)) {
            headingLine = reader.lineNumber - 2;
            recordLine = headingLine + 1;
            // Copied as a line read gives it (CR LF as LF), only now that it answers.
            CopyShortLine(plain.heading, plain.headingMarks, heading);
            CopyShortLine(plain.record, plain.recordMarks, record);
        } else {
            headingLine = reader.lineNumber;
            IniLineReaderRead(&reader, heading, sizeof heading);
            recordLine = reader.lineNumber;
            if (IniLineReaderRead(&reader, record, sizeof record) == 0)
                break;
            const PairSpans pair = MarkPair(heading, MarkLine(heading, std::strlen(heading)), record,
                                            MarkLine(record, std::strlen(record)));
            if (!Answers(pair, target, &match))
                continue;
        }
        ParseIniPair(heading, record, &IniEntry, nullptr);
        unsigned char plainText[8 * ((INI_FIELD_SIZE - 1 + 15) / 16) + 1];
        DecryptHexValue(IniEntry.value, plainText, GetKeyText());
        const size_t plainLength = std::strlen(reinterpret_cast<const char*>(plainText));
        std::memcpy(IniEntry.value, plainText, plainLength + 1);
        SecureWipe(plainText, sizeof plainText);

        IniLookupTrace.found = 1;
        IniLookupTrace.headingLine = headingLine;
        IniLookupTrace.recordLine = recordLine;
        IniLookupTrace.bySection = match.bySection;
        IniLookupTrace.byKey = match.byKey;
        IniLookupTrace.byClient = match.byClient;
        break;
    }
    std::fclose(file);
}
