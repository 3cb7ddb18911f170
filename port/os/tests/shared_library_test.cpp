#include "port/os/shared_library.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>

// Pointers of the same shape as the port's library interfaces, over zlib (a library the system
// has and the tests do not link) and over a library that is not there.
#define PORT_TEST_ZLIB_FUNCTIONS(X) X(zlibVersion) X(crc32)
#define PORT_TEST_ABSENT_FUNCTIONS(X) X(zlibVersion)

namespace port::shared_library_test_present {
#define PORT_SHARED_LIBRARY_OBJECT detail::gLibrary
PORT_SHARED_LIBRARY_DEFINE(PORT_TEST_ZLIB_FUNCTIONS, detail, "zlib", load,
                           "libpitchside-absent.so.9", "libz.so.1")
#undef PORT_SHARED_LIBRARY_OBJECT
} // namespace port::shared_library_test_present

namespace port::shared_library_test_absent {
#define PORT_SHARED_LIBRARY_OBJECT detail::gLibrary
PORT_SHARED_LIBRARY_DEFINE(PORT_TEST_ABSENT_FUNCTIONS, detail, "Absent", load,
                           "libpitchside-absent.so.9")
#undef PORT_SHARED_LIBRARY_OBJECT
} // namespace port::shared_library_test_absent

namespace port::shared_library_test_partial {
extern SharedLibrary gLibrary;
PORT_SHARED_FUNCTION_DEFINE(gLibrary, adler32)
void* gStrayAddress = nullptr;
const SharedLibrarySymbol kSymbols[] = {PORT_SHARED_FUNCTION_ENTRY(adler32){
    "pitchside_no_such_function", [](void* address) { gStrayAddress = address; }}};
const char* const kSonames[] = {"libz.so.1", nullptr};
constinit SharedLibrary gLibrary("Partial", kSonames, kSymbols, 2);
} // namespace port::shared_library_test_partial

namespace {

// The first call goes through the stub, which opens the library and moves every pointer of it
// onto the real function: the other pointer too, before its own first call.
TEST(PortSharedLibrary, FirstCallOpensTheLibraryAndBindsEveryFunction) {
    namespace lib = port::shared_library_test_present;
    const auto stub = lib::crc32.load();
    EXPECT_STREQ(lib::zlibVersion(), ZLIB_VERSION);
    EXPECT_NE(lib::crc32.load(), stub);
    const Bytef text[] = "123456789";
    EXPECT_EQ(lib::crc32(0, text, 9), 0xCBF43926u); // the check value of the CRC-32 in use
    const char* error = "untouched";
    EXPECT_TRUE(lib::load(&error));
    EXPECT_STREQ(error, "untouched");
}

// A library that is missing, or lacks a function, is refused with the reason, and stays refused;
// none of its pointers leaves its stub.
TEST(PortSharedLibrary, MissingLibraryOrFunctionIsRefusedWithTheReason) {
    namespace absent = port::shared_library_test_absent;
    namespace partial = port::shared_library_test_partial;
    struct Case {
        port::SharedLibrary* library;
        const char* reason;
    };
    const Case cases[] = {
        {&absent::detail::gLibrary, "Absent cannot be loaded: libpitchside-absent.so.9"},
        {&partial::gLibrary, "Partial has no function pitchside_no_such_function"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const char* error = nullptr;
        ASSERT_FALSE(c.library->load(&error));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(std::string(error).rfind(c.reason, 0), 0u) << error;
        error = nullptr;
        EXPECT_FALSE(c.library->load(&error));
        EXPECT_NE(error, nullptr);
    }
    const auto stub =
        &port::SharedLibraryStub<partial::gLibrary, partial::adler32, decltype(&::adler32)>::call;
    EXPECT_EQ(partial::adler32.load(), stub);
    EXPECT_EQ(partial::gStrayAddress, nullptr);
}

// A call into a library that cannot be had has nothing to return: it stops the program loudly.
TEST(PortSharedLibraryDeathTest, CallIntoAMissingLibraryStopsWithTheReason) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(port::shared_library_test_absent::zlibVersion(),
                 "Absent cannot be loaded: libpitchside-absent.so.9");
}

} // namespace
