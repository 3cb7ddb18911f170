// What kind of volume a file sits on.
#pragma once

namespace port {

// True when the file exists and sits on a read-only optical disc (an ISO 9660 or UDF file
// system mounted read-only).
bool isOnReadOnlyDisc(const char* path);

} // namespace port
