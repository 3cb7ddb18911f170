// Runs the program of the build folder for a benchmark: headless, one match with the README's
// settings (the first match to its end) and the given extra settings and environment, its output
// into a file of a temporary folder that also holds the user's folders. What the benchmark reads
// of the run: its output, wall time, processor time and peak resident memory.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace program_run {

struct Played {
    bool ok = false;     // exit status 0 and a match played to its end
    bool exited = false; // exit status 0 (a run cut short by the automatic exit's frame count)
    std::string out;
    double peakMiB = 0.0;
    double seconds = 0.0;
    double processorSeconds = 0.0; // user and system time of the program's threads
};

// A run under way: its process and where its output goes.
struct Running {
    pid_t pid = -1;
    std::string outPath;
    std::chrono::steady_clock::time_point start;
};

// Starts a run without waiting for it. `folder` names the temporary folder; `environment` holds
// "NAME=VALUE" entries added to the benchmark's own.
inline Running spawn(const std::string& folder, const std::vector<std::string>& extra,
                     const std::vector<std::string>& environment = {}) {
    namespace fs = std::filesystem;
    Running running;
    const fs::path home = fs::temp_directory_path() / folder;
    fs::create_directories(home);
    const std::string outPath = (home / "out.txt").string();
    std::vector<std::string> args = {PITCHSIDE_BUILD_DIR "/pitchside",
                                     "-HEADLESS=1",
                                     "-SKIP_FE=1",
                                     "-AUTO_EXIT_ENABLED=1",
                                     "-AUTO_EXIT_BE_PASSES=2",
                                     "-AUTO_EXIT_TIMEOUT_IN_FRAMES=0",
                                     "-DATA_ROOT=" PITCHSIDE_BUILD_DIR};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"PITCHSIDE_CONFIG_DIR=" + (home / "config").string(),
                                    "PITCHSIDE_DOCUMENTS_DIR=" + (home / "documents").string()};
    env.insert(env.end(), environment.begin(), environment.end());
    for (char** e = environ; *e; ++e)
        env.push_back(*e); // later entries of the same name lose to the earlier ones
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    running.outPath = outPath;
    running.start = std::chrono::steady_clock::now();
    if (posix_spawn(&running.pid, argv[0], &files, nullptr, argv.data(), envp.data()) != 0)
        running.pid = -1;
    posix_spawn_file_actions_destroy(&files);
    return running;
}

// Waits for the run to end and reads what it did.
inline Played finish(const Running& running) {
    Played played;
    if (running.pid <= 0) return played;
    int status = 0;
    rusage usage{};
    wait4(running.pid, &status, 0, &usage);
    played.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - running.start).count();
    played.peakMiB = double(usage.ru_maxrss) / 1024.0;
    played.processorSeconds = double(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6 +
                              double(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6;
    std::stringstream text;
    text << std::ifstream(running.outPath).rdbuf();
    played.out = text.str();
    played.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    played.ok = played.exited && played.out.find("Full time: ") != std::string::npos;
    return played;
}

// One run from start to end.
inline Played play(const std::string& folder, const std::vector<std::string>& extra,
                   const std::vector<std::string>& environment = {}) {
    return finish(spawn(folder, extra, environment));
}

} // namespace program_run
