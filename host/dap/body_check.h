// A look at a message body before the JSON reader gets it: text that is not UTF-8, or
// nesting deeper than any request has, is refused here. The JSON reader and the code
// after it recurse once per level, so a body nested a hundred thousand deep would use up
// the stack. The scan itself keeps no stack: it counts levels and reads the top-level
// `seq`, `type` and `command` on the way, so that a refused request can still be answered.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace t51::dap {

// Requests nest a handful of levels; a launch configuration's own objects a few more.
constexpr int kMaxNesting = 64;

struct BodyCheck {
    std::string fault; // empty when the body may go on to the JSON reader
    // The top-level fields as far as they could be read (a request's seq is above 0).
    int64_t seq = 0;
    std::string type;
    std::string command;
};

BodyCheck checkBody(std::string_view body);

} // namespace t51::dap
