/*
 * Tests processor detection against an imaginary machine. The fixture puts fake CPUID and
 * clock-rate sources into the port layer, and each test sets the globals behind them before it
 * calls SYS_detectcpu. Detection keeps its result, so a test that changes the machine halfway must
 * call SYS_resetcpu before detecting again. When the system gives no rate, the clock is measured
 * from a time-stamp counter and a clock, which are faked as well. The final test covers only the
 * parser for the processor text.
 */
#include "platform/cpu.h"

#include "port/os/clock.h"
#include "port/os/cpu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// An imaginary processor answered through the CPUID hook.
struct FakeCpu {
    // When false, the hook reports that the instruction is missing and leaves all registers at
    // zero.
    bool hasCpuid = true;
    // Twelve characters and a terminator; CPUID delivers them in three registers of four bytes.
    char vendor[13] = "GenuineIntel";
    uint32_t leaf1Eax = 0;
    uint32_t leaf1Edx = 0;
    uint32_t extMax = 0;
    uint32_t extEdx = 0;
};
// Global because the hook is a plain function pointer and cannot carry any state.
FakeCpu gCpu;

bool fakeCpuid(uint32_t leaf, port::CpuidRegs& out) {
    out = port::CpuidRegs{0, 0, 0, 0};
    if (!gCpu.hasCpuid) return false;
    if (leaf == 0) {
        // The highest basic leaf the processor claims to support.
        out.eax = 2;
        // CPUID returns the vendor text in the order EBX, EDX, ECX, not in register order.
        std::memcpy(&out.ebx, gCpu.vendor + 0, 4);
        std::memcpy(&out.edx, gCpu.vendor + 4, 4);
        std::memcpy(&out.ecx, gCpu.vendor + 8, 4);
    } else if (leaf == 1) {
        out.eax = gCpu.leaf1Eax;
        out.edx = gCpu.leaf1Edx;
    } else if (leaf == 0x80000000u) {
        out.eax = gCpu.extMax;
    } else if (leaf == 0x80000001u) {
        // Answered whatever extMax says, so a test can tell whether the detection checks the
        // highest leaf before it asks.
        out.edx = gCpu.extEdx;
    }
    return true;
}

// Zero means the system gives no rate, which makes the detection measure the clock.
uint32_t gMhz = 0;
uint32_t fakeMhz() {
    return gMhz;
}

constexpr uint32_t kTsc = 1u << 4, kCmov = 1u << 15, kMmx = 1u << 23, kSse = 1u << 25,
                   kSse2 = 1u << 26;
// Packs the fields as leaf 1 reports them in EAX: family 6, model 8, stepping 3 gives 0x683.
constexpr uint32_t family(uint32_t f, uint32_t model = 0, uint32_t stepping = 0) {
    return (f << 8) | (model << 4) | stepping;
}

const char* const kOverrides[] = {"ISMMX", "ISK3D", "ISSSE", "ISSSE2", "ISMOVNT"};

class CpuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gCpu = FakeCpu{};
        gMhz = 2800;
        // Variables set in the shell that runs the tests would otherwise change the detected
        // flags.
        for (const char* name : kOverrides)
            unsetenv(name);
        port::setCpuidSource(&fakeCpuid);
        port::setCpuMhzSource(&fakeMhz);
        SYS_resetcpu();
    }
    void TearDown() override {
        for (const char* name : kOverrides)
            unsetenv(name);
        port::setCpuidSource(nullptr);
        port::setCpuMhzSource(nullptr);
        // Only the measuring tests set these two, but they are put back after every test so that
        // none inherits a fake clock.
        port::setTimeStampSource(nullptr);
        port::setClockSource(nullptr);
        SYS_resetcpu();
    }
};

TEST_F(CpuTest, MakerAndFeaturesGiveFlagsAndModelName) {
    struct Case {
        const char* vendor;
        uint32_t eax, edx, extEdx;
        const char* name;
    };
    // The expected name for an SSE-capable family 6 AMD processor depends on the number of
    // processors in the machine that runs the test.
    bool many = port::cpuProcessorCount() > 1;
    // Rows differ by as little as one bit to pin down the choice: K6 becomes K6-2 through bit 31
    // of the extended leaf. A vendor that is not recognised gets the plain default name, even with
    // MMX and SSE.
    const Case cases[] = {
        {"GenuineIntel", family(5), kTsc, 0, "Pentium"},
        {"GenuineIntel", family(6), kTsc, 0, "PentiumPro"},
        {"GenuineIntel", family(6), kMmx, 0, "Pentium2"},
        {"GenuineIntel", family(6), kMmx | kSse, 0, "Pentium3"},
        {"GenuineIntel", family(15), kMmx | kSse | kSse2, 0, "Pentium4"},
        // SSE2 names a Pentium4 whatever else is missing.
        {"GenuineIntel", family(5), kSse2, 0, "Pentium4"},
        {"AuthenticAMD", family(5), kMmx, 0, "K6"},
        {"AuthenticAMD", family(5), kMmx, 1u << 31, "K6-2"},
        {"AuthenticAMD", family(6), kMmx, 1u << 31, "Athlon"},
        {"AuthenticAMD", family(6), kMmx | kSse, 1u << 31, many ? "AthlonMP" : "AthlonXP"},
        {"CyrixInstead", family(6), kMmx, 0, "Cyrix"},
        {"CentaurHauls", family(6), kMmx, 0, "WinChip"},
        {"HygonGenuine", family(6), kMmx | kSse, 0, "Pentium"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vendor) + " " + c.name);
        gCpu = FakeCpu{};
        std::strcpy(gCpu.vendor, c.vendor);
        gCpu.leaf1Eax = c.eax;
        gCpu.leaf1Edx = c.edx;
        // The extended leaf is announced only for rows that give it some bits.
        gCpu.extMax = c.extEdx ? 0x80000001u : 0;
        gCpu.extEdx = c.extEdx;
        SYS_resetcpu();
        SYS_detectcpu();
        EXPECT_STREQ(SYS_cpuname(), c.name);
        EXPECT_STREQ(SYS_getcpuinfo()->modelName, c.name);
        EXPECT_STREQ(SYS_getcpuinfo()->vendor, c.vendor);
    }
}

TEST_F(CpuTest, FeatureBitsAndFamilyFields) {
    gCpu.leaf1Eax = family(6, 8, 3);
    gCpu.leaf1Edx = kTsc | kCmov | kMmx | kSse;
    SYS_detectcpu();
    const CpuInfo& i = *SYS_getcpuinfo();
    EXPECT_EQ(i.family, 6);
    EXPECT_EQ(i.model, 8);
    EXPECT_EQ(i.stepping, 3);
    EXPECT_EQ(i.p6, 1);
    EXPECT_EQ(i.intel, 1);
    EXPECT_EQ(i.amd, 0);
    EXPECT_EQ(i.tsc, 1);
    EXPECT_EQ(i.cmov, 1);
    EXPECT_EQ(i.mmx, 1);
    EXPECT_EQ(i.sse, 1);
    EXPECT_EQ(i.movnt, 1) << "SSE brings non-temporal stores";
    EXPECT_EQ(i.sse2, 0);
    EXPECT_EQ(i.k3d, 0);
    EXPECT_GE(i.processors, 1);
}

TEST_F(CpuTest, AmdExtendedLeafOnlyWhenReported) {
    std::strcpy(gCpu.vendor, "AuthenticAMD");
    gCpu.leaf1Eax = family(6);
    gCpu.extEdx = (1u << 31) | (1u << 22);
    // The feature bits are there, but the leaf that holds them is not announced, so both flags
    // must stay off. Leaf 1 reports no SSE, so movnt cannot come from there either.
    gCpu.extMax = 0x80000000u; // reports no leaf above 0x80000000
    SYS_detectcpu();
    EXPECT_EQ(SYS_cpuflags().k3d, 0);
    EXPECT_EQ(SYS_cpuflags().movnt, 0);

    gCpu.extMax = 0x80000008u;
    SYS_resetcpu();
    SYS_detectcpu();
    EXPECT_EQ(SYS_cpuflags().k3d, 1);
    EXPECT_EQ(SYS_cpuflags().movnt, 1);
}

TEST_F(CpuTest, EnvironmentOverridesTheFlags) {
    gCpu.leaf1Eax = family(15);
    gCpu.leaf1Edx = kMmx | kSse | kSse2;
    setenv("ISSSE", "0", 1);
    setenv("ISSSE2", "0", 1);
    setenv("ISK3D", "1", 1);
    setenv("ISMMX", "", 1); // set but empty: no override
    SYS_detectcpu();
    EXPECT_EQ(SYS_cpuflags().sse, 0);
    EXPECT_EQ(SYS_cpuflags().sse2, 0);
    EXPECT_EQ(SYS_cpuflags().k3d, 1);
    EXPECT_EQ(SYS_cpuflags().mmx, 1);
    // Overrides act on single flags: switching SSE off does not take back the movnt flag that the
    // reported SSE bit brought.
    EXPECT_EQ(SYS_cpuflags().movnt, 1);
    EXPECT_STREQ(SYS_cpuname(), "Pentium2") << "with SSE and SSE2 off the name follows";
}

TEST_F(CpuTest, NoCpuidLeavesOnlyDefaults) {
    gCpu.hasCpuid = false;
    SYS_detectcpu();
    // The vendor is still set in the fake, so a detection that ignored the hook's refusal would
    // show up as an intel flag.
    const CpuFlags& f = SYS_cpuflags();
    EXPECT_EQ(f.intel + f.amd + f.cyrix + f.centaur + f.mmx + f.sse + f.sse2 + f.movnt, 0);
    EXPECT_EQ(f.processors, 1);
    EXPECT_STREQ(SYS_cpuname(), "Pentium");
}

TEST_F(CpuTest, ClockFromTheSystemValue) {
    struct Case {
        uint32_t mhz;
        uint32_t rate32;
        uint64_t rate;
    };
    // The 32-bit return value stops at 0xFFFFFFFF while the record keeps the full rate. 4294 MHz
    // still fits below 4294967295, and 4295 MHz is the first that does not.
    const Case cases[] = {{2800, 2800000000u, 2800000000ull},
                          {5000, 0xFFFFFFFFu, 5000000000ull},
                          {4294, 4294000000u, 4294000000ull},
                          {4295, 0xFFFFFFFFu, 4295000000ull}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mhz);
        gMhz = c.mhz;
        SYS_resetcpu();
        EXPECT_EQ(SYS_detectcpu(), c.rate32);
        EXPECT_EQ(SYS_getcpuinfo()->clockHz, c.rate);
        EXPECT_EQ(SYS_cpuclock(), c.rate);
    }
}

TEST_F(CpuTest, LaterCallsOnlyRefillTheRecord) {
    gMhz = 2800;
    EXPECT_EQ(SYS_detectcpu(), 2800000000u);
    // There is no reset in between, so neither the new rate nor the new feature bit may be seen.
    gMhz = 1000;
    gCpu.leaf1Edx = kSse2;
    EXPECT_EQ(SYS_detectcpu(), 2800000000u);
    EXPECT_EQ(SYS_getcpuinfo()->sse2, 0);
}

// A clock that advances 1 us per read and a time-stamp counter at 3 GHz of it.
uint64_t gFakeNs = 0;
// Advances before returning, so two reads never give the same time and a wait on this clock ends.
uint64_t steppingClock() {
    return gFakeNs += 1000;
}
// Three ticks per nanosecond. It does not move the time itself, so only clock reads add to the
// measured span.
uint64_t tscOfClock() {
    return gFakeNs * 3;
}
uint64_t frozenTsc() {
    return 12345;
}

TEST_F(CpuTest, ClockMeasuredAgainstThePerformanceCounter) {
    gMhz = 0;
    gFakeNs = 0;
    port::setClockSource(&steppingClock);
    port::setTimeStampSource(&tscOfClock);
    // Each round spans one fifth of a second plus the read that starts the wait.
    uint64_t expected = 5ull * 3ull * (200000000ull + 1000ull);
    EXPECT_EQ(SYS_detectcpu(), uint32_t(expected));
    EXPECT_EQ(SYS_getcpuinfo()->clockHz, expected);
}

TEST_F(CpuTest, ZeroRateClearsTheRecord) {
    gMhz = 0;
    gCpu.leaf1Edx = kMmx;
    port::setClockSource(&steppingClock);
    port::setTimeStampSource(&frozenTsc);
    EXPECT_EQ(SYS_detectcpu(), 0u);
    CpuInfo zero{};
    EXPECT_EQ(std::memcmp(SYS_getcpuinfo(), &zero, sizeof zero), 0);
    // The flags are kept apart from the record, so clearing one leaves the other.
    EXPECT_EQ(SYS_cpuflags().mmx, 1) << "the flags stay usable";
}

TEST_F(CpuTest, FrozenCounterEndsTheWait) {
    gMhz = 0;
    // Nothing in this test advances the manual clock, so neither source can end the wait by
    // moving.
    port::useManualClock();
    port::setTimeStampSource(&frozenTsc);
    EXPECT_EQ(SYS_detectcpu(), 0u); // returns instead of spinning forever
}

TEST(CpuMhzText, ParsesTheFirstProcessor) {
    struct Case {
        const char* text;
        uint32_t mhz;
    };
    // The fraction is rounded to the nearest MHz, 3199.5 to 3200, and the second processor's line
    // is ignored. A missing or unreadable value gives 0.
    const Case cases[] = {
        {"processor\t: 0\ncpu MHz\t\t: 2800.123\ncache size\t: 512 KB\n", 2800},
        {"cpu MHz\t\t: 3199.5\ncpu MHz\t\t: 1200.0\n", 3200},
        {"processor\t: 0\nmodel name\t: x\n", 0},
        {"cpu MHz\t\t: unknown\n", 0},
        {"cpu MHz\n", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(port::cpuParseMhz(c.text), c.mhz) << c.text;
    EXPECT_EQ(port::cpuParseMhz(nullptr), 0u);
}

} // namespace
