// A cable between two serial transports for tests: two pseudo-terminals whose controlling sides
// a relay thread joins, optionally adding noise between the bytes and corrupting some of them.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "port/os/clock.h"
#include "port/serial/serial_port.h"

namespace serialtest {

struct PseudoEnd {
    int master = -1;
    char path[64] = {};
    PseudoEnd() { master = port::serialOpenPseudo(path, sizeof path); }
    ~PseudoEnd() { port::serialClose(master); }
    PseudoEnd(const PseudoEnd&) = delete;
    PseudoEnd& operator=(const PseudoEnd&) = delete;
};

// Writes all of it, waiting while the line is full; false when the line is gone.
inline bool writeAll(int handle, const uint8_t* bytes, size_t length) {
    size_t at = 0;
    for (int tries = 0; at < length && tries < 5000; ++tries) {
        const int n = port::serialWrite(handle, bytes + at, int(length - at));
        if (n < 0) return false;
        at += size_t(n);
        if (at < length) port::serialWait(handle, true, -1, 1);
    }
    return at == length;
}

// Moves the manual clock with real time, `factor` times as fast: the transports' threads keep
// real time, and a clock that a busy test loop moves by a fixed step per round would let their
// time-outs run out before they had a chance to answer.
class ScaledClock {
  public:
    explicit ScaledClock(int factor) : factor_(factor), last_(std::chrono::steady_clock::now()) {}
    void tick() {
        const auto now = std::chrono::steady_clock::now();
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_).count();
        last_ = now;
        port::manualClockAdvance(uint64_t(ns) * uint64_t(factor_));
    }

  private:
    int factor_;
    std::chrono::steady_clock::time_point last_;
};

class NoisyCable {
  public:
    // noise: the chance that a chunk of bytes gets random bytes before it; corrupt: the chance
    // that one byte of a chunk is changed.
    NoisyCable(double noise, double corrupt, uint32_t seed)
        : noise_(noise), corrupt_(corrupt), rng_(seed) {
        relay_ = std::thread([this] { run(); });
    }
    ~NoisyCable() {
        stop_ = true;
        relay_.join();
    }
    const char* pathA() const { return a_.path; }
    const char* pathB() const { return b_.path; }
    uint32_t noiseBursts() const { return bursts_; }
    uint32_t corruptions() const { return corruptions_; }

  private:
    // Moves what waits on one side to the other; the bytes moved.
    int pass(int from, int to) {
        uint8_t buffer[4096];
        const int n = port::serialRead(from, buffer, sizeof buffer);
        if (n <= 0) return 0;
        std::vector<uint8_t> out;
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        if (chance(rng_) < noise_) {
            const int extra = 1 + int(rng_() % 12);
            for (int i = 0; i < extra; ++i)
                out.push_back(uint8_t(i == 0 ? 'G' : rng_()));
            ++bursts_;
        }
        out.insert(out.end(), buffer, buffer + n);
        if (chance(rng_) < corrupt_) {
            out[out.size() - 1 - rng_() % size_t(n)] ^= uint8_t(1 + rng_() % 255);
            ++corruptions_;
        }
        writeAll(to, out.data(), out.size());
        return n;
    }
    void run() {
        for (bool turn = false; !stop_; turn = !turn) {
            const int moved = pass(a_.master, b_.master) + pass(b_.master, a_.master);
            if (moved == 0) port::serialWait(turn ? a_.master : b_.master, false, -1, 1);
        }
    }
    PseudoEnd a_, b_;
    double noise_, corrupt_;
    std::mt19937 rng_;
    std::atomic<bool> stop_{false};
    std::atomic<uint32_t> bursts_{0}, corruptions_{0};
    std::thread relay_;
};

} // namespace serialtest
