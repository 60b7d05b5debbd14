#include "dap/request_rules.h"

#include "dap/adapter.h"

namespace t51::dap {

const std::vector<RequestRule> &requestRules() {
    using W = WhileRunning;
    using A = Adapter;
    static const std::vector<RequestRule> table = {
        {"initialize", &A::onInitialize, W::Refuse, false, false, {}},
        {"launch", &A::onLaunch, W::Refuse, false, false, {}},
        {"attach", &A::onAttach, W::Refuse, false, false, {}},
        {"configurationDone", &A::onConfigurationDone, W::Refuse, false, false, {"supportsConfigurationDoneRequest"}},
        {"disconnect", &A::onDisconnect, W::HaltFirst, false, true, {"supportTerminateDebuggee"}},
        {"terminate", &A::onTerminate, W::HaltFirst, false, true, {"supportsTerminateRequest"}},
        {"threads", &A::onThreads, W::Answer, false, false, {}},
        // The driver changes breakpoints only while the target is halted.
        {"setBreakpoints", &A::onSetBreakpoints, W::HaltFirst, true, false, {"supportsHitConditionalBreakpoints"}},
        {"setFunctionBreakpoints", &A::onSetFunctionBreakpoints, W::HaltFirst, true, false,
         {"supportsFunctionBreakpoints"}},
        {"setInstructionBreakpoints", &A::onSetInstructionBreakpoints, W::HaltFirst, true, false,
         {"supportsInstructionBreakpoints"}},
        {"continue", &A::onContinue, W::Refuse, true, false, {}},
        {"next", &A::onNext, W::Refuse, true, false, {"supportsSteppingGranularity"}},
        {"stepIn", &A::onStepIn, W::Refuse, true, false, {}},
        {"stepOut", &A::onStepOut, W::Refuse, true, false, {}},
        {"pause", &A::onPause, W::Answer, true, false, {}},
        {"stackTrace", &A::onStackTrace, W::Refuse, true, false, {}},
        {"scopes", &A::onScopes, W::Refuse, true, false, {}},
        {"variables", &A::onVariables, W::Refuse, true, false, {}},
        {"setVariable", &A::onSetVariable, W::Refuse, true, false, {"supportsSetVariable"}},
        {"evaluate", &A::onEvaluate, W::Refuse, true, false, {"supportsEvaluateForHovers"}},
        {"readMemory", &A::onReadMemory, W::Refuse, true, false, {"supportsReadMemoryRequest"}},
        {"writeMemory", &A::onWriteMemory, W::Refuse, true, false, {"supportsWriteMemoryRequest"}},
        {"disassemble", &A::onDisassemble, W::Refuse, true, false, {"supportsDisassembleRequest"}},
        {"loadedSources", &A::onLoadedSources, W::Refuse, true, false, {"supportsLoadedSourcesRequest"}},
    };
    return table;
}

const RequestRule *findRequest(const std::string &name) {
    for (const RequestRule &rule : requestRules())
        if (name == rule.name) return &rule;
    return nullptr;
}

Json announcedCapabilities() {
    Json capabilities = Json::object();
    for (const RequestRule &rule : requestRules())
        for (const char *capability : rule.capabilities) capabilities[capability] = true;
    return capabilities;
}

} // namespace t51::dap
