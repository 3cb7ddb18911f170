// The online match report: how a match played through the online service ended (who
// disconnected and why, both players' ids, and for a finished match each side's score and
// statistics), with a digest of the agreed settings, as one text of entries "key 'value' ".
// Also the host's interim score.
#pragma once
#include <cstddef>

constexpr int REPORT_CAPACITY = 500;

// Appends text; 0 appended (or nothing to append), -1 when it would not fit with the terminator.
int REPORT_appendText(char* buffer, int capacity, const char* text);
// Appends "key 'value' " with "'" and "\" in the value escaped by a backslash, so that a value
// cannot end its entry early; -2 for a null key or value, -1 when the entry does not fit.
int REPORT_addText(char* buffer, int capacity, const char* key, const char* value);
int REPORT_addInt(char* buffer, int capacity, const char* key, int value);
// The key followed by the side number (1 or 2); -1 for a key longer than 29 characters.
int REPORT_addSideInt(char* buffer, int capacity, int side, const char* key, int value);

// The agreed settings' MD5 checksum (hexadecimal text when capacity is above 32). It shows that
// both machines played the same match; it is not a signature, anyone can compute it.
void MM_buildSettingsDigest(char* buffer, size_t capacity);

// Builds the report into buffer; false (nothing built) unless an online match was connected.
bool FEB_formatMatchReport(char* buffer, int capacity);
// Builds and submits it.
void FEB_buildMatchReport();
// The host's running score to the service.
void MM_submitInterimScore();
