// The game as a new user meets it with one file of its data set damaged. Every file that the
// default headless match reads (found by watching a copy of the data set while an undamaged run
// reads it) is damaged four ways in turn: cut short, zeroed, filled with random bytes and
// removed. Each run must either play with a message that names the file, or end with status 1
// and a message that names it: never silently, never with another status, never hanging.
//
// The files are shared among a few cases, each a process of its own, so that CTest runs them side
// by side.
#include "flow/tests/flow_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using flow_test::TempWorkingFolder;

const std::string kProgram = PITCHSIDE_BUILD_DIR "/pitchside";
// The cases the files are shared among (each one process).
constexpr int kShards = 6;
// A run that has not ended by then is taken for a hang.
constexpr int kRunLimitSeconds = 90;

// The default match, loaded and played for a few frames: the automatic exit ends the run once
// the match has run 20 frames.
const std::vector<std::string> kRunSettings = {"-HEADLESS=1", "-SKIP_FE=1", "-AUTO_EXIT_ENABLED=1",
                                               "-AUTO_EXIT_BE_PASSES=1",
                                               "-AUTO_EXIT_TIMEOUT_IN_FRAMES=20"};

using Bytes = std::vector<char>;

Bytes readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct RunResult {
    int status = -1; // the exit status; -1 for a signal, -2 for a run stopped as a hang
    std::string out, err;
};

// Runs the program on the data root with its output in files of the working folder. With a
// watcher, the files the run opens are collected while it runs.
class Watcher;
RunResult runOn(const std::string& root, Watcher* watcher);

// Files opened under a folder tree, by inotify.
class Watcher {
  public:
    explicit Watcher(const fs::path& root) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        add(root);
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_directory()) add(entry.path());
    }
    ~Watcher() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0 && !failed_; }
    // Reads the events that are waiting.
    void drain() {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) return;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((e->mask & IN_Q_OVERFLOW) != 0) failed_ = true;
                if ((e->mask & IN_OPEN) != 0 && e->len > 0 && (e->mask & IN_ISDIR) == 0) {
                    auto folder = folders_.find(e->wd);
                    if (folder != folders_.end()) opened_.insert(folder->second / e->name);
                }
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }
    const std::set<fs::path>& opened() const { return opened_; }

  private:
    void add(const fs::path& folder) {
        const int wd = inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
        if (wd < 0)
            failed_ = true;
        else
            folders_[wd] = folder;
    }
    int fd_;
    bool failed_ = false;
    std::map<int, fs::path> folders_;
    std::set<fs::path> opened_;
};

RunResult runOn(const std::string& root, Watcher* watcher) {
    std::vector<std::string> args = {kProgram};
    args.insert(args.end(), kRunSettings.begin(), kRunSettings.end());
    args.push_back("-DATA_ROOT=" + root);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string here = fs::current_path().string();
    const std::string documents = "PITCHSIDE_DOCUMENTS_DIR=" + here + "/documents";
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        const std::string text = *variable;
        if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            text.rfind("PITCHSIDE_DOCUMENTS_DIR=", 0) != 0)
            environment.push_back(text);
    }
    environment.push_back(documents);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out, 1);
        dup2(err, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out);
    close(err);
    RunResult run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunLimitSeconds);
    bool stopped = false;
    while (child > 0 && waitpid(child, &status, WNOHANG) == 0) {
        if (watcher) watcher->drain();
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            stopped = true;
            break;
        }
        usleep(5000);
    }
    if (watcher) watcher->drain();
    run.status = stopped ? -2 : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readText("out.txt");
    run.err = readText("err.txt");
    return run;
}

// The four damages: a copy of the file as each leaves it (empty: the file is removed).
enum Damage { CUT_SHORT, ZEROED, RANDOM, MISSING };
const char* const kDamageNames[] = {"cut short", "zeroed", "random", "missing"};

bool damage(const fs::path& file, const Bytes& whole, Damage how) {
    switch (how) {
    case CUT_SHORT:
        // Near the middle, at an odd length, as a copy that stopped part-way leaves a file: a cut
        // on a record boundary of a file of even-sized records would be a smaller whole file.
        writeBytes(file,
                   Bytes(whole.begin(), whole.begin() + std::ptrdiff_t((whole.size() / 2) | 1)));
        return true;
    case ZEROED:
        writeBytes(file, Bytes(whole.size(), 0));
        return true;
    case RANDOM: {
        // The same bytes every time for a file: a generator seeded by its size.
        uint32_t x = 0x9E3779B9u ^ uint32_t(whole.size());
        Bytes noise(whole.size());
        for (char& c : noise) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = char(x >> 24);
        }
        writeBytes(file, noise);
        return true;
    }
    case MISSING:
        return fs::remove(file);
    }
    return false;
}

class DamagedDataFile : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        if (!fs::exists(kProgram)) GTEST_SKIP() << "the program is not built";
    }
    TempWorkingFolder folder_;
};

TEST_P(DamagedDataFile, IsNamedOrTheRunIsRefused) {
    const fs::path root = fs::current_path() / "root";
    fs::create_directories(root);
    fs::copy(PITCHSIDE_BUILD_DIR "/data", root / "data", fs::copy_options::recursive);
    for (const auto& entry : fs::directory_iterator(PITCHSIDE_BUILD_DIR)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".ini" || ext == ".fsh" || ext == ".shd"))
            fs::copy_file(entry.path(), root / entry.path().filename());
    }
    if (fs::exists(PITCHSIDE_BUILD_DIR "/alocale"))
        fs::copy(PITCHSIDE_BUILD_DIR "/alocale", root / "alocale", fs::copy_options::recursive);

    // The undamaged run, watched: what it reads is what is damaged.
    Watcher watcher(root);
    ASSERT_TRUE(watcher.ok());
    const RunResult clean = runOn(root.string(), &watcher);
    ASSERT_EQ(clean.status, 0) << clean.err;
    std::vector<fs::path> files(watcher.opened().begin(), watcher.opened().end());
    ASSERT_GT(files.size(), 20u) << "the default match reads its data set";

    int runs = 0;
    for (size_t i = size_t(GetParam()); i < files.size(); i += kShards) {
        const fs::path& file = files[i];
        const std::string relative = fs::relative(file, root).string();
        const std::string name = file.filename().string();
        const Bytes whole = readBytes(file);
        for (Damage how : {CUT_SHORT, ZEROED, RANDOM, MISSING}) {
            if (how != MISSING && whole.size() < 2) continue;
            SCOPED_TRACE(relative + " " + kDamageNames[how]);
            ASSERT_TRUE(damage(file, whole, how));
            const RunResult run = runOn(root.string(), nullptr);
            ++runs;
            writeBytes(file, whole);
            EXPECT_NE(run.status, -2) << "the run did not end";
            EXPECT_TRUE(run.status == 0 || run.status == 1)
                << "status " << run.status << "\n"
                << run.err.substr(run.err.size() > 4000 ? run.err.size() - 4000 : 0);
            EXPECT_NE(run.err.find(name), std::string::npos)
                << "no message names the file (status " << run.status << "):\n"
                << run.err.substr(0, 4000);
        }
    }
    std::printf("%d damaged runs over this shard's files (of the %zu the match reads)\n", runs,
                files.size());
}

INSTANTIATE_TEST_SUITE_P(Shards, DamagedDataFile, ::testing::Range(0, kShards));

} // namespace
