// Inline mode of the file devices (FILESYS_setinline) for the life of an object; the previous
// setting comes back after it.
#pragma once
#include "platform/file_device.h"

struct FileSysInlineScope {
    FileSysInlineScope() : previous(FILESYS_setinline(1)) {}
    ~FileSysInlineScope() { FILESYS_setinline(previous); }
    FileSysInlineScope(const FileSysInlineScope&) = delete;
    FileSysInlineScope& operator=(const FileSysInlineScope&) = delete;
    int previous;
};
