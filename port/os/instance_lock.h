// The single-instance test: a lock file in the user's configuration folder, held for the life of
// the process (the system drops it when the process ends, however it ends).
#pragma once
#include <string>

namespace port {

enum InstanceLockResult : int {
    INSTANCE_ACQUIRED = 0, // this process is the only one running under the name
    INSTANCE_RUNNING = 1,  // another process holds the lock
    INSTANCE_UNKNOWN = 2,  // the lock file cannot be made (treated as the only instance)
};

// Takes the lock "<name>.lock" in folder (the configuration folder when empty). Taking it again
// in the same process is allowed and answers INSTANCE_ACQUIRED.
InstanceLockResult acquireInstanceLock(const std::string& name, const std::string& folder = "");
// Lets the lock go (tests; a normal run keeps it until the process ends).
void releaseInstanceLock();

} // namespace port
