// dbg51: a command-line debugger for 8051 boards through the tether51 driver.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "dbg51/build_tree.h"
#include "dbg51/console.h"
#include "dbg51/debugger.h"
#include "dbg51/platform.h"
#include "harness/driver_library.h"
#include "tether51_version.h"
#if T51_HAVE_DAP
#include "dap/server.h"
#endif

namespace {

using namespace t51::dbg51;

const char kUsage[] =
    "Usage: dbg51 [--port DEVICE [--baud N] | --sim [FILE.hex]] [-x SCRIPT] [-q] [options]\n"
    "  --port DEVICE   the board's serial device (/dev/ttyUSB0, COM3, ...)\n"
    "  --baud N        baud rate of the link (default 115200)\n"
    "  --sim [FILE]    start sim51, a simulated board, with FILE in its code memory\n"
    "                  (the default where sim51 is available)\n"
    "  -x SCRIPT       run the commands in SCRIPT, then quit\n"
    "  -q              print only what the commands are asked for (and errors)\n"
    "  --driver PATH   the driver library (default: beside dbg51, else the installed or built one)\n"
    "  --sim51 PATH    the sim51 program\n"
    "  --sim-trace F   write sim51's frame trace to F\n"
    "  --dap           serve the Debug Adapter Protocol on standard input and output\n"
    "  --dap-port N    serve it to one client of this user on 127.0.0.1:N instead (0: any\n"
    "                  free port); connections from other users are refused\n"
    "  --dap-socket P  serve it to one client on a Unix-domain socket made at P for this\n"
    "                  user alone (P must not exist)\n"
    "                  A socket's client sends a token in initialize (see the README)\n"
    "  --dap-allow-tool-paths  let a socket's launch name the driver and sim51 to use\n"
    "  --run-limit MS  in a script, stop a command that runs the target (go, step, finish,\n"
    "                  until, ...) without its own 'timeout MS' after MS ms and fail it\n"
    "                  (default 60000; 0: no limit)\n"
    "  --version       print the version and exit\n"
    "Commands come from SCRIPT, or from standard input when it is not a terminal; a script\n"
    "stops at the first command that fails, with exit status 1. Type 'help' for the commands.\n";

// A script never waits for ever: a run that has not ended by then fails its command.
constexpr uint32_t kDefaultScriptRunLimitMs = 60000;

struct Arguments {
    std::string port;
    uint32_t baud = 115200;
    bool sim = false;
    std::string simHex;
    std::string script;
    bool quiet = false;
    std::string driver;
    std::string sim51;
    std::string simTrace;
    bool dap = false;
    int dapPort = -1; // -1: standard input and output
    std::string dapSocket;
    bool dapToolPaths = false;
    std::string sessionOption; // the first option that picks a board, a program or a script
    uint32_t runLimitMs = kDefaultScriptRunLimitMs;
};

bool endsWith(const std::string &s, const char *suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

int usageError(const std::string &what) {
    std::fprintf(stderr, "dbg51: %s\n%s", what.c_str(), kUsage);
    return 2;
}

// 0 when the arguments were read; otherwise the exit status.
int parseArguments(int argc, char **argv, Arguments &a) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string &out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        uint32_t port = 0;
        if (a.sessionOption.empty() && (arg == "--port" || arg == "--baud" || arg == "--sim" || arg == "-x" ||
                                        arg == "--sim-trace" || arg == "--run-limit"))
            a.sessionOption = arg;
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return -1;
        } else if (arg == "--version") {
            t51::printVersion("dbg51");
            return -1;
        } else if (arg == "--port") {
            if (!value(a.port) || a.port.empty()) return usageError("--port needs a device");
        } else if (arg == "--baud") {
            if (!value(v) || !parseBaudRate(v, a.baud)) return usageError("--baud needs a rate from " + baudRateRange());
        } else if (arg == "--sim") {
            a.sim = true;
            if (i + 1 < argc && argv[i + 1][0] != '-' &&
                (endsWith(argv[i + 1], ".hex") || endsWith(argv[i + 1], ".ihx")))
                a.simHex = argv[++i];
        } else if (arg == "-x") {
            if (!value(a.script)) return usageError("-x needs a script file");
        } else if (arg == "-q") {
            a.quiet = true;
        } else if (arg == "--driver") {
            if (!value(a.driver)) return usageError("--driver needs a path");
        } else if (arg == "--sim51") {
            if (!value(a.sim51)) return usageError("--sim51 needs a path");
        } else if (arg == "--sim-trace") {
            if (!value(a.simTrace)) return usageError("--sim-trace needs a file");
        } else if (arg == "--run-limit") {
            if (!value(v) || !parseNumber(v, a.runLimitMs) || a.runLimitMs > Debugger::kMaxRunLimitMs)
                return usageError("--run-limit needs a time in ms, 0 to " + std::to_string(Debugger::kMaxRunLimitMs));
        } else if (arg == "--dap") {
            a.dap = true;
        } else if (arg == "--dap-port") {
            if (!value(v) || !parseNumber(v, port) || port > 65535) return usageError("--dap-port needs a port, 0 to 65535");
            a.dap = true;
            a.dapPort = static_cast<int>(port);
        } else if (arg == "--dap-socket") {
            if (!value(a.dapSocket) || a.dapSocket.empty()) return usageError("--dap-socket needs a path");
            a.dap = true;
        } else if (arg == "--dap-allow-tool-paths") {
            a.dapToolPaths = true;
        } else {
            return usageError("unknown argument " + arg);
        }
    }
    // The adapter takes the board, the program and the script from the client's launch; an
    // option that names one would be ignored, so it is refused.
    if (a.dap) {
        if (!a.sessionOption.empty())
            return usageError(a.sessionOption + " does not go with --dap: the client's launch request names the board and the program");
        if (a.dapPort >= 0 && !a.dapSocket.empty()) return usageError("--dap-port and --dap-socket exclude each other");
        return 0;
    }
    if (a.dapToolPaths) return usageError("--dap-allow-tool-paths goes with --dap-port or --dap-socket");
    if (a.sim && !a.port.empty()) return usageError("--sim and --port exclude each other");
    if (!a.sim && a.port.empty()) {
#if defined(_WIN32)
        return usageError("name the board's port with --port COMn");
#else
        a.sim = true; // no board named: the simulated one
#endif
    }
    if (!a.simHex.empty() && !t51::host::fileExists(a.simHex)) return usageError("no such file: " + a.simHex);
    return 0;
}

class FileReader : public LineReader {
public:
    explicit FileReader(std::istream &in) : in_(in) {}
    bool read(const std::string &, std::string &line) override {
        if (!std::getline(in_, line)) return false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }

private:
    std::istream &in_;
};

} // namespace

int main(int argc, char **argv) {
    Arguments args;
    if (const int status = parseArguments(argc, argv, args); status != 0) return status < 0 ? 0 : status;
    if (args.dap) {
#if T51_HAVE_DAP
        // --driver and --sim51 are the defaults for a launch that names neither.
        return t51::dap::runDebugAdapter(
            {args.dapPort, args.dapSocket, args.dapToolPaths},
            {args.driver.empty() ? t51::host::defaultDriverPath(driverFallbackPath()) : args.driver,
             args.sim51.empty() ? defaultSimulatorPath(simulatorBuildPath()) : args.sim51});
#else
        return usageError("--dap is available in the Linux build of dbg51");
#endif
    }

    std::ifstream scriptFile;
    if (!args.script.empty()) {
        scriptFile.open(args.script);
        if (!scriptFile) return usageError("cannot read the script " + args.script);
    }
    const bool scripted = !args.script.empty() || !standardInputIsTerminal();

    Console console(args.quiet, standardOutputIsTerminal());
    installInterruptHandler();

    std::string error;
    std::unique_ptr<Board> board;
    if (args.sim) {
        const std::string sim51 = args.sim51.empty() ? defaultSimulatorPath(simulatorBuildPath()) : args.sim51;
        board = startSimulator(sim51, args.simHex, args.simTrace, error);
    } else {
        board = openSerialBoard(args.port, error);
    }
    if (!board) {
        console.error(error);
        return 2;
    }

    int status = 0;
    {
        Debugger debugger(console);
        const std::string driver = args.driver.empty() ? t51::host::defaultDriverPath(driverFallbackPath()) : args.driver;
        const std::string label = args.sim ? "sim51 (" + board->device() + ")" : board->device();
        if (!debugger.connect(driver, board->comNumber(), args.baud, label, error)) {
            console.error(error);
            return 2;
        }
        if (!args.simHex.empty()) debugger.loadSymbols(args.simHex);
        debugger.setBoardCheck([&board] { return board->alive(); });

        std::unique_ptr<LineReader> reader;
        if (!args.script.empty()) reader = std::make_unique<FileReader>(scriptFile);
        else if (scripted) reader = std::make_unique<FileReader>(std::cin);
        else reader = makeInteractiveReader();
        reader->setCompleter([&](const std::string &line) { return debugger.complete(line); });
        debugger.setRepeatOnEmptyLine(!scripted);
        // At the prompt Ctrl-C stops a run; a script has nobody to press it.
        if (scripted) debugger.setDefaultRunLimit(args.runLimitMs);

        // The setup dialog's questions take the next lines of a script, or ask at the prompt.
        debugger.setAsk([&](const std::string &question, std::string &answer) {
            if (!reader->read(question, answer)) return false;
            if (scripted && !args.quiet) console.result(question + answer);
            return true;
        });

        std::string line;
        while (reader->read("(dbg51) ", line)) {
            if (scripted && !args.quiet && !splitWords(line).empty()) console.result("(dbg51) " + line);
            const CommandResult result = debugger.execute(line);
            if (result == CommandResult::Quit) break;
            if (result == CommandResult::Failed && scripted) {
                status = 1;
                break;
            }
            // A Ctrl-C between commands of a script ends the script.
            if (scripted && takeInterrupt()) {
                console.error("interrupted");
                status = 130;
                break;
            }
        }
        debugger.disconnect();
    }
    return status;
}
