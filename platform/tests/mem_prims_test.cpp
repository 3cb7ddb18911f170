/*
 * Runs the copy, fill, zero and move primitives once per row of processor flags and compares the
 * bytes they leave with what memcpy, memset and memmove leave. Before each test the fixture
 * installs a fake CPUID source and runs detection again, so the chosen path follows the row and
 * not the host's own flags; afterwards it takes the source out. The flags and environment
 * variables are shared by the whole process, so the tests depend on running one at a time.
 */
#include "platform/mem_prims.h"

#include "platform/cpu.h"
#include "port/os/cpu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Feature bits that leaf 1 reports for the current case. A global, because fakeCpuid is a plain
// function and can capture nothing.
uint32_t gEdx = 0;
bool fakeCpuid(uint32_t leaf, port::CpuidRegs& out) {
    out = port::CpuidRegs{0, 0, 0, 0};
    if (leaf == 0) {
        // CPUID leaf 0 spreads the vendor text over ebx, edx and ecx, in that order, so the pieces
        // must not be swapped.
        std::memcpy(&out.ebx, "Genu", 4);
        std::memcpy(&out.edx, "ineI", 4);
        std::memcpy(&out.ecx, "ntel", 4);
    } else if (leaf == 1) {
        // Bits 8 to 11 of eax hold the processor family, so this reports family 6.
        out.eax = 6 << 8;
        out.edx = gEdx;
    }
    return true;
}
uint32_t fakeMhz() {
    return 1000;
}

// Installs processor flags that make the operations take one path.
void selectFlags(uint32_t edx, const char* movntOverride) {
    // The bits, the environment and both sources have to be in place before SYS_detectcpu runs. A
    // null override removes ISMOVNT, so a value from the shell or an earlier case cannot decide
    // the path.
    gEdx = edx;
    if (movntOverride)
        setenv("ISMOVNT", movntOverride, 1);
    else
        unsetenv("ISMOVNT");
    unsetenv("ISSSE");
    port::setCpuidSource(&fakeCpuid);
    port::setCpuMhzSource(&fakeMhz);
    SYS_resetcpu();
    SYS_detectcpu();
}

struct PathCase {
    const char* name;
    uint32_t edx;
    const char* movnt;
    MemPath copy, zero;
};
// Bit 23 is MMX and bit 25 is SSE. With both set and no override, copies take MOVNT while zeroing
// stays on SSE; "0" brings copies back to SSE, and "1" without the SSE bit gives MOVNT for both.
const PathCase kPaths[] = {
    {"words", 0, nullptr, MEMPATH_WORDS, MEMPATH_WORDS},
    {"mmx", 1u << 23, nullptr, MEMPATH_MMX, MEMPATH_MMX},
    {"sse", (1u << 23) | (1u << 25), "0", MEMPATH_SSE, MEMPATH_SSE},
    {"movnt", (1u << 23) | (1u << 25), nullptr, MEMPATH_MOVNT, MEMPATH_SSE},
    {"movnt-no-sse", 1u << 23, "1", MEMPATH_MOVNT, MEMPATH_MOVNT},
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of PathCase; failures
// then show the row's name instead of raw bytes.
void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class MemPrimsTest : public ::testing::TestWithParam<PathCase> {
  protected:
    void SetUp() override { selectFlags(GetParam().edx, GetParam().movnt); }
    void TearDown() override {
        unsetenv("ISMOVNT");
        port::setCpuidSource(nullptr);
        port::setCpuMhzSource(nullptr);
        SYS_resetcpu();
    }
};

TEST_P(MemPrimsTest, PathFollowsTheFlags) {
    EXPECT_EQ(SYS_memcopypath(), GetParam().copy);
    EXPECT_EQ(SYS_memfillpath(), GetParam().copy);
    EXPECT_EQ(SYS_memzeropath(), GetParam().zero);
}

// Copies of every small length and alignment, and large blocks, write exactly the bytes asked.
TEST_P(MemPrimsTest, CopyWritesExactlyTheRange) {
    const size_t lengths[] = {0, 1, 2, 3, 7, 8, 31, 33, 64, 100, 129, 300, 1000, 4100};
    std::vector<unsigned char> src(4200 + 64), dst(4200 + 64), expect;
    // The step of 7 is odd, so the pattern repeats only after 256 bytes and a copy shifted by less
    // than that shows up.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<unsigned char>(i * 7 + 3);
    // Destination offsets run 0 to 8, then 21 and 34. The furthest write ends at 34 + 4100 = 4134,
    // inside the 4264 bytes, so the comparison of whole buffers also catches bytes written past
    // the end.
    for (size_t length : lengths)
        for (size_t so = 0; so < 8; ++so)
            for (size_t dof = 0; dof < 40; dof += (dof < 8 ? 1 : 13)) {
                std::fill(dst.begin(), dst.end(), 0xEE);
                expect = dst;
                std::memcpy(expect.data() + dof, src.data() + so, length);
                SYS_memcopy(dst.data() + dof, src.data() + so, length);
                ASSERT_EQ(dst, expect) << "length " << length << " src+" << so << " dst+" << dof;
            }
}

TEST_P(MemPrimsTest, UniformFillAndZeroMatchMemset) {
    std::vector<unsigned char> buf(4300), expect(4300);
    const size_t lengths[] = {0, 1, 2, 3, 5, 31, 33, 100, 4100};
    for (size_t length : lengths)
        for (size_t off = 0; off < 20; ++off) {
            std::fill(buf.begin(), buf.end(), 0xEE);
            expect = buf;
            std::memset(expect.data() + off, 0x5A, length);
            SYS_memfill(buf.data() + off, 0x5A5A5A5Au, length);
            ASSERT_EQ(buf, expect) << "fill length " << length << " at +" << off;
            // Zeroing starts from the filled range, so a byte it misses stays 0x5A and one it
            // wrongly touches outside is no longer 0xEE.
            std::memset(expect.data() + off, 0, length);
            SYS_memzero(buf.data() + off, length);
            ASSERT_EQ(buf, expect) << "zero length " << length << " at +" << off;
        }
}

// A non-uniform value: aligned words take all of it, the head and tail only its low bytes.
TEST_P(MemPrimsTest, FillHeadAndTailTakeTheLowBytes) {
    // The alignment fixes where the head ends. From offset 1, nine bytes split into a byte at 1, a
    // half word at 2, a full word at 4 and a half word at 8.
    alignas(16) unsigned char buf[64];
    std::memset(buf, 0xEE, sizeof buf);
    SYS_memfill(buf + 1, 0x11223344u, 9);
    const unsigned char expect[11] = {0xEE, 0x44, 0x44, 0x33, 0x44, 0x33,
                                      0x22, 0x11, 0x44, 0x33, 0xEE};
    EXPECT_EQ(std::memcmp(buf, expect, sizeof expect), 0);

    std::memset(buf, 0xEE, sizeof buf);
    SYS_memfill(buf + 3, 0x11223344u, 2); // byte at 3, then a lone tail byte at the word start
    const unsigned char expect2[6] = {0xEE, 0xEE, 0xEE, 0x44, 0x44, 0xEE};
    EXPECT_EQ(std::memcmp(buf, expect2, sizeof expect2), 0);
}

TEST_P(MemPrimsTest, MoveHandlesOverlapBothWays) {
    for (size_t length : {100u, 5000u}) {
        // Two spare bytes leave room for the largest shift used below, the move up by two.
        std::vector<unsigned char> buf(length + 2), expect;
        for (size_t i = 0; i < buf.size(); ++i)
            buf[i] = static_cast<unsigned char>(i);
        std::vector<unsigned char> start = buf;

        // destination inside the source: shifted up by one, copied backwards
        expect = start;
        std::memmove(expect.data() + 1, expect.data(), length);
        SYS_memmove(buf.data() + 1, buf.data(), length);
        EXPECT_EQ(buf, expect);

        // destination below the source: the forward copy
        buf = start;
        expect = start;
        std::memmove(expect.data(), expect.data() + 1, length);
        SYS_memmove(buf.data(), buf.data() + 1, length);
        EXPECT_EQ(buf, expect);

        // the source-first form and the graphics names
        buf = start;
        // Here the source comes first, so the bytes move up by one; MEM_move below takes the
        // destination first, like SYS_memmove.
        SYS_memmovesd(buf.data(), buf.data() + 1, length);
        expect = start;
        std::memmove(expect.data() + 1, expect.data(), length);
        EXPECT_EQ(buf, expect);
        buf = start;
        MEM_move(buf.data() + 2, buf.data(), length);
        expect = start;
        std::memmove(expect.data() + 2, expect.data(), length);
        EXPECT_EQ(buf, expect);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, MemPrimsTest, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<PathCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "movnt-no-sse" becomes "movnt_no_sse".
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

} // namespace
