// Runs a program with its standard streams on pipes, for tests that drive dbg51 as a
// person or a script would.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace t51::test {

class Process {
public:
    explicit Process(const std::vector<std::string> &args, const std::string &input = {}) {
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            std::vector<char *> argv;
            for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (!input.empty()) [[maybe_unused]] auto n = write(in[1], input.data(), input.size());
        close(in[1]);
    }
    ~Process() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
    }

    // Reads until standard output holds `text` or the time is up.
    bool waitForOutput(const std::string &text, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (stdout_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            if (!readSome(100)) return stdout_.find(text) != std::string::npos;
        }
        return true;
    }

    void signal(int number) { kill(pid_, number); }

    // Reads both streams to their end and returns the exit status (-1: killed after the
    // time limit, or ended by a signal).
    int finish(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (readSome(100))
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid_, SIGKILL);
                break;
            }
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string &out() const { return stdout_; }
    const std::string &err() const { return stderr_; }

private:
    // False once both streams are at their end.
    bool readSome(int milliseconds) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (out_ < 0 && err_ < 0) return false;
        poll(fds, 2, milliseconds);
        for (int i = 0; i < 2; ++i) {
            int &fd = i == 0 ? out_ : err_;
            if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fd);
                fd = -1;
            } else {
                (i == 0 ? stdout_ : stderr_).append(buffer, static_cast<size_t>(n));
            }
        }
        return out_ >= 0 || err_ >= 0;
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    bool exited_ = false;
    std::string stdout_, stderr_;
};

} // namespace t51::test
