#include <editline/readline.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "dbg51/platform.h"

namespace t51::dbg51 {
namespace {

void onInterrupt(int) { noteInterrupt(); }

// The completer that readline's callbacks (plain functions) reach.
LineReader::Completer activeCompleter;
std::vector<std::string> completions;

char *nextCompletion(const char *, int state) {
    static size_t index = 0;
    if (state == 0) index = 0;
    if (index >= completions.size()) return nullptr;
    return strdup(completions[index++].c_str());
}

char **completeLine(const char *, int start, int end) {
    rl_attempted_completion_over = 1; // no file names
    if (!activeCompleter) return nullptr;
    (void)start;
    completions = activeCompleter(std::string(rl_line_buffer, static_cast<size_t>(end)));
    if (completions.empty()) return nullptr;
    return rl_completion_matches("", nextCompletion);
}

class EditLineReader : public LineReader {
public:
    EditLineReader() {
        rl_attempted_completion_function = completeLine;
        using_history();
        if (const char *home = std::getenv("HOME"); home && *home) {
            historyFile_ = std::string(home) + "/.dbg51_history";
            read_history(historyFile_.c_str());
        }
    }
    ~EditLineReader() override {
        if (!historyFile_.empty()) write_history(historyFile_.c_str());
    }
    bool read(const std::string &prompt, std::string &line) override {
        char *text = readline(prompt.c_str());
        if (text == nullptr) return false;
        line = text;
        std::free(text);
        if (line.find_first_not_of(" \t") != std::string::npos) add_history(line.c_str());
        return true;
    }

    void setCompleter(Completer completer) override { activeCompleter = std::move(completer); }

private:
    std::string historyFile_;
};

} // namespace

void installInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

bool standardInputIsTerminal() { return isatty(STDIN_FILENO) != 0; }
bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

std::unique_ptr<LineReader> makeInteractiveReader() {
    return std::make_unique<EditLineReader>();
}

} // namespace t51::dbg51
