// Text forms shared by variable loading and sending: URL escaping and the splitting of one
// name=value pair of a query text.
#pragma once
#include "ui/values/qv_string.h"

void VexUrlEscape(QVStringC& text);
void VexUrlUnescape(QVStringC& text);
// Splits the first name=value pair (both unescaped); returns the text after the pair's "&" (or
// its terminating zero), or null when the text is null or the stretch has no "=".
const char* VexParseQueryPair(const char* text, QVStringC& name, QVStringC& value);
