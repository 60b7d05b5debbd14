// Tab completion from the loaded program's debug information, without a board.
#include <gtest/gtest.h>

#include "dbg51/console.h"
#include "dbg51/debugger.h"

namespace t51::dbg51 {
namespace {

TEST(Completion, CommandsSymbolsLabelsAndFileLines) {
    Console console(true, false);
    Debugger debugger(console);
    debugger.loadSymbols(std::string(T51_EXAMPLES_DIR) + "/sensors.hex");
    using List = std::vector<std::string>;
    struct Case {
        const char *line;
        List expected;
    };
    const Case cases[] = {
        {"pri", {"print"}},
        {"fi", {"finish"}},
        {"st", {"step", "stepi"}},
        {"p his", {"history"}},
        {"print log[1].", {}}, // members are not offered
        {"b fa", {"factorial_depth"}},
        {"b _fa", {}},
        {"break _av", {"_average"}}, // a label from the map
        {"b sens", {"sensors.c:"}},
        {"b sensors.c:3", {"sensors.c:30", "sensors.c:32", "sensors.c:33", "sensors.c:34", "sensors.c:35",
                           "sensors.c:37", "sensors.c:39"}},
        {"list program_done.c:", {"program_done.c:3", "program_done.c:5", "program_done.c:7"}},
    };
    for (const Case &c : cases) EXPECT_EQ(debugger.complete(c.line), c.expected) << c.line;
}

} // namespace
} // namespace t51::dbg51
