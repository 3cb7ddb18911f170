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
// The same match drawn offscreen (small frames) and heard: the files of the drawing and the sound.
const std::vector<std::string> kDrawnSettings = {"-HEADLESS=1",
                                                 "-SKIP_FE=1",
                                                 "-AUTO_EXIT_ENABLED=1",
                                                 "-AUTO_EXIT_BE_PASSES=1",
                                                 "-AUTO_EXIT_TIMEOUT_IN_FRAMES=2",
                                                 "-HEADLESS_RENDER=1",
                                                 "-HEADLESS_RENDER_SIZE=64x48",
                                                 "-SOUND_WAV_FILE=sound.wav"};
// The front end as it starts (intro movie, title and main menu), drawn and heard, until the
// automatic exit ends it.
const std::vector<std::string> kFrontEndSettings = {"-HEADLESS=1",
                                                    "-AUTO_EXIT_ENABLED=1",
                                                    "-AUTO_EXIT_BE_PASSES=1",
                                                    "-AUTO_EXIT_TIMEOUT_IN_FRAMES=200",
                                                    "-HEADLESS_RENDER=1",
                                                    "-HEADLESS_RENDER_SIZE=64x48",
                                                    "-SOUND_WAV_FILE=sound.wav"};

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
RunResult runOn(const std::string& root, Watcher* watcher,
                const std::vector<std::string>& settings = kRunSettings);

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

RunResult runOn(const std::string& root, Watcher* watcher,
                const std::vector<std::string>& settings) {
    std::vector<std::string> args = {kProgram};
    args.insert(args.end(), settings.begin(), settings.end());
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

// A copy of the default data set (its files are damaged in turn) in the working folder.
fs::path copyDataSet() {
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
    return root;
}

TEST_P(DamagedDataFile, IsNamedOrTheRunIsRefused) {
    const fs::path root = copyDataSet();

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

// The files that only the drawn match with its sound, or the front end as it starts, read: the
// same four damages, each run either naming every damaged file it reads or ending with status 1
// naming it. A drawn run costs a few seconds, so several files (each damaged the same way) share
// one; any file such a run leaves unnamed, or every file of a run that ends with status 1, is
// damaged again (see below).
constexpr int kDrawnShards = 3;
constexpr size_t kGroupSize = 32;

class DamagedDrawnDataFile : public DamagedDataFile {};

std::set<fs::path> filesRead(const fs::path& root, const std::vector<std::string>& settings) {
    Watcher watcher(root);
    EXPECT_TRUE(watcher.ok());
    const RunResult clean = runOn(root.string(), &watcher, settings);
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.err, "") << "an undamaged run says nothing on the standard error";
    return watcher.opened();
}

TEST_P(DamagedDrawnDataFile, IsNamedOrTheRunIsRefused) {
    const fs::path root = copyDataSet();
    const std::set<fs::path> plain = filesRead(root, kRunSettings);
    const std::set<fs::path> drawn = filesRead(root, kDrawnSettings);
    const std::set<fs::path> frontEnd = filesRead(root, kFrontEndSettings);
    ASSERT_GT(drawn.size(), plain.size() + 20) << "the drawn match reads its drawing and sound";
    // Each file with the run that reads it (the drawn match where both do).
    std::vector<std::pair<fs::path, const std::vector<std::string>*>> files;
    for (const fs::path& f : drawn)
        if (!plain.count(f)) files.push_back({f, &kDrawnSettings});
    for (const fs::path& f : frontEnd)
        if (!plain.count(f) && !drawn.count(f)) files.push_back({f, &kFrontEndSettings});
    std::vector<std::pair<fs::path, const std::vector<std::string>*>> mine;
    for (size_t i = size_t(GetParam()); i < files.size(); i += kDrawnShards)
        mine.push_back(files[i]);

    int runs = 0;
    // Damages the files one way, runs, puts them back; the names of those no message names.
    const auto tryGroup = [&](const std::vector<fs::path>& group, Damage how,
                              const std::vector<std::string>& settings, int* status) {
        std::vector<Bytes> wholes;
        for (const fs::path& f : group) {
            wholes.push_back(readBytes(f));
            EXPECT_TRUE(damage(f, wholes.back(), how)) << f;
        }
        const RunResult run = runOn(root.string(), nullptr, settings);
        ++runs;
        for (size_t i = 0; i < group.size(); ++i)
            writeBytes(group[i], wholes[i]);
        *status = run.status;
        EXPECT_NE(run.status, -2) << "the run did not end";
        EXPECT_TRUE(run.status == 0 || run.status == 1) << "status " << run.status;
        std::vector<fs::path> unnamed;
        for (const fs::path& f : group)
            if (run.err.find(f.filename().string()) == std::string::npos) unnamed.push_back(f);
        return std::make_pair(unnamed, run.err);
    };
    for (Damage how : {CUT_SHORT, ZEROED, RANDOM, MISSING}) {
        for (const auto* settings : {&kDrawnSettings, &kFrontEndSettings}) {
            std::vector<fs::path> all;
            for (const auto& [f, s] : mine)
                if (s == settings && (how == MISSING || fs::file_size(f) >= 2)) all.push_back(f);
            for (size_t at = 0; at < all.size(); at += kGroupSize) {
                const std::vector<fs::path> group(
                    all.begin() + std::ptrdiff_t(at),
                    all.begin() + std::ptrdiff_t(std::min(all.size(), at + kGroupSize)));
                // A file whose damage keeps others from being read (the scene that lists the
                // models) leaves them unnamed: they are damaged again together, without it, and
                // alone only when a run names none of them.
                std::vector<fs::path> pending = group;
                while (!pending.empty()) {
                    int status = 0;
                    auto [unnamed, said] = tryGroup(pending, how, *settings, &status);
                    if (unnamed.size() < pending.size()) {
                        pending = unnamed;
                        continue;
                    }
                    for (const fs::path& f : pending) {
                        SCOPED_TRACE(fs::relative(f, root).string() + " " + kDamageNames[how]);
                        auto [alone, err] = tryGroup({f}, how, *settings, &status);
                        EXPECT_TRUE(alone.empty())
                            << "no message names the file (status " << status << "):\n"
                            << err.substr(0, 4000);
                    }
                    break;
                }
            }
        }
    }
    std::printf("%d damaged drawn runs over this shard's %zu files (of %zu only the drawn match "
                "or the front end reads)\n",
                runs, mine.size(), files.size());
}

INSTANTIATE_TEST_SUITE_P(DrawnShards, DamagedDrawnDataFile, ::testing::Range(0, kDrawnShards));

// The configuration folder's registry store: a damaged one is set aside beside itself, written
// again from the data set's, and named once; a missing one is written from it (a first run).
class DamagedConfigFile : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(kProgram)) GTEST_SKIP() << "the program is not built";
    }
    TempWorkingFolder folder_;
};

TEST_F(DamagedConfigFile, TheRegistryStoreIsSetAsideAndWrittenAgain) {
    const fs::path root = copyDataSet();
    const fs::path config = fs::current_path() / "config";
    const fs::path store = config / "registry.ini";
    const RunResult first = runOn(root.string(), nullptr);
    ASSERT_EQ(first.status, 0) << first.err;
    const Bytes whole = readBytes(store);
    ASSERT_EQ(whole, readBytes(root / "registry.ini")) << "seeded on the first run";
    for (Damage how : {CUT_SHORT, ZEROED, RANDOM, MISSING}) {
        SCOPED_TRACE(kDamageNames[how]);
        fs::remove(fs::path(store.string() + ".damaged"));
        ASSERT_TRUE(damage(store, whole, how));
        const Bytes damaged = how == MISSING ? Bytes() : readBytes(store);
        const RunResult run = runOn(root.string(), nullptr);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readBytes(store), whole) << "written again from the data set's";
        if (how == MISSING) {
            EXPECT_EQ(run.err, "");
            continue;
        }
        EXPECT_EQ(readBytes(store.string() + ".damaged"), damaged) << "kept beside";
        EXPECT_NE(run.err.find(store.string() + " was damaged"), std::string::npos) << run.err;
        const std::string again = runOn(root.string(), nullptr).err;
        EXPECT_EQ(again.find("registry.ini"), std::string::npos) << "said once: " << again;
    }
}

} // namespace
