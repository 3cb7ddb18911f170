// The interpreter on a loop of 10 million simple operations (increment, duplicate, push, compare,
// branch), in operations per second, beside a plain switch interpreter over the same encoding
// with a plain value type (no reference counts, no release list).
#include <benchmark/benchmark.h>

#include "bench/median_reporter.h"
#include "tools/lib/vex_action_asm.h"
#include "ui/interp/string_pool.h"
#include "ui/interp/vex_interpreter.h"
#include "ui/values/vex_host.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vex_loop_bench {

// Only the loop body is counted; PushZero, Pop and End run once per pass and are left out.
constexpr int kOperationsPerIteration = 5; // Increment, PushDuplicate, PushLong, Less2, If
constexpr int kIterations = 2000000;       // 10 million operations

// Assembled on first use and then shared, so both interpreters run identical bytes. The counter
// goes up before the test: the first pass compares 1 < 2000000, and the branch falls through once
// it reaches 2000000, which makes exactly 2,000,000 passes.
std::vector<uint8_t>& loopCode() {
    static std::vector<uint8_t> code;
    if (code.empty()) {
        std::string error;
        const std::string source = "PushZero\nloop:\nIncrement\nPushDuplicate\nPushLong " +
                                   std::to_string(kIterations) + "\nLess2\nIf loop\nPop\nEnd\n";
        if (!VexAssembleActions(source, &code, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    }
    return code;
}

// The benchmark library calls a benchmark function several times, so the flag keeps this
// process-wide set-up to a single run.
void start() {
    static bool started = false;
    if (started) return;
    started = true;
    VexHost_install(VexHost_defaultTable());
    QVStringC::MemInitialize(VexHost_defaultTable());
    VexValues_init(1024);
    StringPool::Build(16);
    VexActionInterpreter::Get()->Setup(VexInterpreterCapacities());
}

void VexInterpreterLoop(benchmark::State& state) {
    start();
    const std::vector<uint8_t>& code = loopCode();
    for (auto _ : state)
        VexActionInterpreter::Get()->RunActions(code.data(), code.data() + code.size(), nullptr,
                                                -1);
    state.SetItemsProcessed(state.iterations() * kOperationsPerIteration * int64_t{kIterations});
}
BENCHMARK(VexInterpreterLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

// The plain interpreter: the same bytes, a switch, values as a small tagged struct.
struct PlainValue {
    // Says which union member holds the value; a Boolean keeps its 0 or 1 in `i`.
    enum Kind : uint8_t { Undefined, Integer, Float, Boolean } kind;
    union {
        int32_t i;
        float f;
    };
};

// The operand of a push follows its opcode at any address, so memcpy reads it without needing
// alignment.
int32_t plainWord(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<int32_t>(v);
}

// Stack depth is not checked, so the code must balance its pushes and pops. The benchmark loop
// holds at most three values (counter, duplicate, limit), so the reserved stack does not grow
// while timed.
void plainRun(const uint8_t* code, const uint8_t* end) {
    std::vector<PlainValue> stack;
    stack.reserve(64);
    const uint8_t* pc = code;
    while (pc < end) {
        const uint8_t op = *pc++;
        switch (op) {
        case 0x00:
            return;
        case 0x59: {
            PlainValue v{PlainValue::Integer, {}};
            v.i = 0;
            stack.push_back(v);
            break;
        }
        case 0x50: {
            PlainValue& v = stack.back();
            // The loop's counter starts as an Integer and takes this branch on every pass. Adding
            // as unsigned makes the largest value wrap instead of overflowing a signed int.
            if (v.kind == PlainValue::Integer)
                v.i = static_cast<int32_t>(static_cast<uint32_t>(v.i) + 1);
            else
                v = PlainValue{PlainValue::Float, {}}, v.f = 1.0f;
            break;
        }
        case 0x4C:
            stack.push_back(stack.back());
            break;
        case 0xB7: {
            PlainValue v{PlainValue::Integer, {}};
            v.i = plainWord(pc);
            pc += 4;
            stack.push_back(v);
            break;
        }
        case 0x48: {
            // The right operand was pushed last and comes off first: with counter 1 below limit
            // 2000000, a is 1, b is 2000000 and the result is 1.
            const PlainValue b = stack.back();
            stack.pop_back();
            const PlainValue a = stack.back();
            stack.pop_back();
            PlainValue r{PlainValue::Boolean, {}};
            r.i = a.i < b.i;
            stack.push_back(r);
            break;
        }
        case 0x9D: {
            // The branch operand sits at the next multiple of 4: an address ending in 5 moves to
            // 8, and 8 stays. The address itself is rounded, not the offset into the code, so the
            // buffer's alignment matters.
            const auto* at = reinterpret_cast<const uint8_t*>(
                (reinterpret_cast<uintptr_t>(pc) + 3) & ~uintptr_t{3});
            const int32_t offset = plainWord(at);
            // Step past the operand first, because the offset counts from the following
            // instruction; the loop's backward jump is a negative offset.
            pc = at + 4;
            const PlainValue c = stack.back();
            stack.pop_back();
            if (c.i != 0) pc += offset;
            break;
        }
        case 0x17:
            stack.pop_back();
            break;
        // An unknown opcode ends the run silently, just as End does.
        default:
            return;
        }
    }
}

// Needs no start(), since plainRun keeps its values on a local stack.
void PlainSwitchLoop(benchmark::State& state) {
    const std::vector<uint8_t>& code = loopCode();
    for (auto _ : state)
        plainRun(code.data(), code.data() + code.size());
    state.SetItemsProcessed(state.iterations() * kOperationsPerIteration * int64_t{kIterations});
}
BENCHMARK(PlainSwitchLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

} // namespace vex_loop_bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    median_reporter::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double operations =
        static_cast<double>(vex_loop_bench::kOperationsPerIteration) * vex_loop_bench::kIterations;
    // These must match the registered function names, by which the reporter finds the medians. An
    // iteration is 10 million operations, so 0.05 seconds prints 200.0.
    for (const char* name : {"VexInterpreterLoop", "PlainSwitchLoop"}) {
        double seconds = 0.0;
        if (reporter.medianSeconds(name, &seconds) && seconds > 0.0)
            std::printf("%s: %.1f million operations per CPU-second\n", name,
                        operations / seconds / 1e6);
    }
    double ratio = 0.0;
    if (reporter.throughputRatio("VexInterpreterLoop", "PlainSwitchLoop", &ratio))
        std::printf("throughput ratio (interpreter / plain switch interpreter): %.3f\n", ratio);
    benchmark::Shutdown();
    return 0;
}
