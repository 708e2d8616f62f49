// Child processes for end-to-end tests: started with posix_spawn, output to files, waited
// for with a deadline, and ended by their own PID if they overstay.
#pragma once

#include <chrono>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvanta::test {

class Process {
public:
    // Runs `program` (looked up in PATH) with `args`; standard output and error go to the
    // given files, standard input from the descriptor `input` (/dev/null when -1); `folder`
    // becomes its current folder.
    Process(const std::string& program, const std::vector<std::string>& args,
            const std::string& outFile, const std::string& errFile, const std::string& folder = {},
            int input = -1) {
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (input >= 0) {
            posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!folder.empty()) {
            posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        }
        if (posix_spawnp(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() {
        if (m_pid > 0 && !m_exited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    void Signal(int signal) {
        if (m_pid > 0 && !m_exited) {
            ::kill(m_pid, signal);
        }
    }

    // The exit code (128 + signal for a signal), or -1 when it did not end in time, in which
    // case it is killed.
    int Wait(int timeoutMs) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_pid > 0 && !m_exited) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exited = true;
                m_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
                m_exited = true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return m_code;
    }

private:
    pid_t m_pid = -1;
    bool m_exited = false;
    int m_code = -1;
};

// What ToneEncoder sends: a 440 Hz sine of `seconds`, encoded as `codec`, announced as `type`.
struct Tone {
    std::string codec = "libmp3lame";
    std::string type = "audio/mpeg";
    std::string format = "mp3";
    int seconds = 10;
    std::string bitrate = "128k";
    std::string mount = "/stream";
    bool realTime = true;                // -re; without it as fast as ffmpeg can encode
    std::vector<std::string> more = {};  // before the output format, e.g. {"-tls", "1"}
};

// ffmpeg pushing `tone` to 127.0.0.1:port over the Icecast protocol as source:hackme; its
// output in `folder`/encoder.out and encoder.err.
inline std::unique_ptr<Process> ToneEncoder(int port, const std::string& folder, const Tone& tone) {
    std::vector<std::string> args = {"-nostdin", "-hide_banner", "-loglevel", "error"};
    if (tone.realTime) {
        args.push_back("-re");
    }
    args.insert(args.end(),
                {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(tone.seconds),
                 "-c:a", tone.codec, "-b:a", tone.bitrate, "-content_type", tone.type});
    args.insert(args.end(), tone.more.begin(), tone.more.end());
    args.insert(args.end(),
                {"-f", tone.format,
                 "icecast://source:hackme@127.0.0.1:" + std::to_string(port) + tone.mount});
    return std::make_unique<Process>("ffmpeg", args, folder + "/encoder.out",
                                     folder + "/encoder.err");
}

}  // namespace orvanta::test
