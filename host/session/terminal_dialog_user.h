// The "user" that answers the driver's headless dialogs (Linux): the modal Target Setup
// dialog, from answers given beforehand or asked for on a terminal.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "tether51/host.h"

namespace t51::session {

struct SetupAnswers {
    std::optional<int> comPort; // 1-based port number
    std::optional<std::string> baudRate;
    bool confirm = true; // OK, or Cancel
};

class TerminalDialogUser {
public:
    // Asks a question on the terminal; false when the input has ended.
    using Ask = std::function<bool(const std::string &question, std::string &answer)>;
    using Say = std::function<void(const std::string &line)>;

    TerminalDialogUser(Ask ask, Say say);
    T51DialogUser *user() { return &record_.user; }

    // Answers for the next modal dialog; without them the user is asked.
    void setAnswers(const SetupAnswers &answers) { answers_ = answers; }
    void clearAnswers() { answers_.reset(); }
    // Set when the last dialog could not be answered (the input ended).
    bool abandoned() const { return abandoned_; }

private:
    struct Record {
        T51DialogUser user;
        TerminalDialogUser *self;
    };
    static void runModal(T51DialogUser *user, const T51DialogAccess *access, T51Dialog *dialog);
    void answer(const T51DialogAccess &access, T51Dialog *dialog);

    Record record_{};
    Ask ask_;
    Say say_;
    std::optional<SetupAnswers> answers_;
    bool abandoned_ = false;
};

// Finds a combo box's list item by its text (case does not matter); -1 when none.
int findListItem(const T51DialogAccess &access, T51Dialog *dialog, int id, const std::string &text);

} // namespace t51::session
