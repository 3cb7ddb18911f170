// A telephone exchange with two data modems on it, for tests: each modem sits behind a
// pseudo-terminal (its device path is what the game opens as a COM port) and answers the Hayes
// commands the modem transport gives. A dial of the other line's number rings it; its answer
// connects both, and from then on the bytes of each line reach the other until the call drops.
#pragma once
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "net/tests/serial_line_support.h"

namespace serialtest {

class FakeExchange {
  public:
    static constexpr const char* kNumbers[2] = {"5550100", "5550199"};

    FakeExchange() {
        relay_ = std::thread([this] { run(); });
    }
    ~FakeExchange() {
        stop_ = true;
        relay_.join();
    }
    const char* path(int line) const { return lines_[line].end.path; }
    // The call drops: both modems say so and go back to commands.
    void dropCall() {
        std::lock_guard<std::mutex> hold(mutex_);
        for (Line& l : lines_)
            if (l.mode == DATA) hangUp(l);
    }
    // The next n dials find the line busy.
    void busyFor(int n) { busy_ = n; }
    int dials(int line) const { return lines_[line].dials; }
    bool connected() const { return lines_[0].mode == DATA && lines_[1].mode == DATA; }

  private:
    enum Mode { COMMAND, DIALLING, RINGING, DATA };
    struct Line {
        PseudoEnd end;
        Mode mode = COMMAND;
        std::string text;
        std::atomic<int> dials{0};
    };

    void say(Line& l, const char* result) {
        const std::string s = std::string("\r\n") + result + "\r\n";
        writeAll(l.end.master, reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
    void hangUp(Line& l) {
        l.mode = COMMAND;
        say(l, "NO CARRIER");
    }
    Line& other(Line& l) { return &l == &lines_[0] ? lines_[1] : lines_[0]; }

    void command(Line& l, const std::string& c) {
        if (c.rfind("ATD", 0) == 0) {
            ++l.dials;
            std::string number = c.substr(3);
            if (!number.empty() && (number[0] == 'T' || number[0] == 'P')) number.erase(0, 1);
            Line& o = other(l);
            if (busy_ > 0) {
                --busy_;
                say(l, "BUSY");
            } else if (number != kNumbers[&o - lines_] || o.mode != COMMAND) {
                say(l, "NO ANSWER");
            } else {
                l.mode = DIALLING;
                o.mode = RINGING;
                say(o, "RING");
            }
        } else if (c == "ATA") {
            Line& o = other(l);
            if (l.mode == RINGING && o.mode == DIALLING) {
                l.mode = o.mode = DATA;
                say(o, "CONNECT 9600");
                say(l, "CONNECT 9600");
            } else {
                say(l, "NO CARRIER");
            }
        } else if (c.rfind("ATH", 0) == 0) {
            Line& o = other(l);
            if (l.mode != COMMAND && o.mode != COMMAND) hangUp(o);
            l.mode = COMMAND;
            say(l, "OK");
        } else if (c.rfind("AT", 0) == 0) {
            say(l, "OK");
        } else {
            say(l, "ERROR");
        }
    }

    void serve(Line& l) {
        uint8_t b[4096];
        const int n = port::serialRead(l.end.master, b, sizeof b);
        if (n <= 0) return;
        if (l.mode == DATA) {
            writeAll(other(l).end.master, b, size_t(n));
            return;
        }
        for (int i = 0; i < n; ++i) {
            const char c = char(b[i]);
            if (c == '\r' || c == '\n') {
                if (!l.text.empty()) command(l, l.text);
                l.text.clear();
            } else if (l.text.size() < 80) {
                l.text += c;
            }
        }
    }

    void run() {
        for (int round = 0; !stop_; ++round) {
            {
                std::lock_guard<std::mutex> hold(mutex_);
                serve(lines_[0]);
                serve(lines_[1]);
                // A ringing line rings again now and then, as a telephone does.
                for (Line& l : lines_)
                    if (l.mode == RINGING && round % 50 == 0) say(l, "RING");
            }
            port::serialWait(lines_[0].end.master, false, -1, 1);
        }
    }

    Line lines_[2];
    std::mutex mutex_;
    std::atomic<int> busy_{0};
    std::atomic<bool> stop_{false};
    std::thread relay_;
};

} // namespace serialtest
