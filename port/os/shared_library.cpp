/*
 * Loads a library with dlopen and moves its function pointers from their stubs to the resolved
 * addresses. load() runs open() once through call_once, and later or waiting callers read the
 * stored loaded_ and error_. require() aborts on failure, since a stub that went on would find
 * itself in its slot and recurse.
 */
#include "port/os/shared_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace port {

void SharedLibrary::open() {
    void* handle = nullptr;
    const char* lastError = "no file name given";
    for (const char* const* soname = sonames_; *soname && !handle; ++soname) {
        handle = dlopen(*soname, RTLD_NOW | RTLD_LOCAL);
        // The last name tried gives the reason: with two names both missing, error_ quotes the
        // failure of the second.
        if (!handle) lastError = dlerror();
    }
    if (!handle) {
        std::snprintf(error_, sizeof error_, "%s cannot be loaded: %s", title_,
                      lastError ? lastError : "unknown reason");
        return;
    }
    // Every function first, so that a library missing one leaves all pointers on their stubs.
    std::vector<void*> addresses(size_t(count_), nullptr);
    for (int i = 0; i < count_; ++i) {
        addresses[size_t(i)] = dlsym(handle, symbols_[i].name);
        if (!addresses[size_t(i)]) {
            std::snprintf(error_, sizeof error_, "%s has no function %s", title_, symbols_[i].name);
            dlclose(handle);
            return;
        }
    }
    for (int i = 0; i < count_; ++i)
        symbols_[i].store(addresses[size_t(i)]);
    loaded_ = true; // the handle stays open for the rest of the run
}

bool SharedLibrary::load(const char** error) {
    std::call_once(once_, [this] { open(); });
    if (!loaded_ && error) *error = error_;
    return loaded_;
}

void SharedLibrary::require() {
    if (load()) return;
    std::fprintf(stderr, "%s\n", error_);
    std::fflush(stderr);
    std::abort();
}

} // namespace port
