// The signals that end sim51 as cleanly as it can (Ctrl-C, SIGTERM, a closed terminal's
// SIGHUP) go to one handler, and a reader gone from a pipe is an error, not a signal.
#pragma once

namespace sim {

void catchEndSignals(void (*handler)(int));

} // namespace sim
