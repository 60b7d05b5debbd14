// A dialog user for tests: answers modal dialogs with a script and keeps track of the
// modeless windows the driver creates and destroys.
#pragma once

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/dialog.h"
#include "tether51/host.h"

namespace t51::test {

struct ScriptedUser : T51DialogUser {
    using Script = std::function<void(const T51DialogAccess *, T51Dialog *)>;
    Script answer;
    const T51DialogAccess *access = nullptr;
    std::vector<T51Dialog *> live; // modeless windows that exist now
    int created = 0;
    int destroyed = 0;
    int modalRuns = 0;

    ScriptedUser() {
        runModal = [](T51DialogUser *self, const T51DialogAccess *a, T51Dialog *d) {
            auto *user = static_cast<ScriptedUser *>(self);
            ++user->modalRuns;
            if (user->answer) user->answer(a, d);
        };
        windowCreated = [](T51DialogUser *self, const T51DialogAccess *, T51Dialog *d) {
            auto *user = static_cast<ScriptedUser *>(self);
            ++user->created;
            user->live.push_back(d);
        };
        windowDestroyed = [](T51DialogUser *self, T51Dialog *d) {
            auto *user = static_cast<ScriptedUser *>(self);
            ++user->destroyed;
            user->live.erase(std::remove(user->live.begin(), user->live.end(), d), user->live.end());
        };
        access = setDialogUser(this);
    }
    ~ScriptedUser() { setDialogUser(nullptr); }
    ScriptedUser(const ScriptedUser &) = delete;
    ScriptedUser &operator=(const ScriptedUser &) = delete;
};

} // namespace t51::test
