#!/usr/bin/env node
// The round trip of a `next` request to its `stopped` event through dbg51 --dap, on sim51
// modelling a 115200-baud wire: what a person feels when stepping. Prints the median and
// the maximum; the goal (under 100 ms) is a figure here, never a test assertion.
//   node bench/dap_next/next_roundtrip.js [STEPS]   (build/linux by default, T51_BUILD_DIR)
'use strict';

// The adapter suite's helpers, and its npm packages (scripts/bootstrap installs them).
const { startAdapter, example } = require('../../tests/dap/test/support');

const steps = parseInt(process.argv[2] || '200', 10);
const baud = 115200;

async function main() {
  const { dc, log } = await startAdapter();
  await dc.launchRequest({ program: example('calls'), port: 'sim', simBaud: baud, stopOnEntry: true });
  await log.next('initialized');
  await dc.configurationDoneRequest();
  await log.next('stopped');
  const times = [];
  for (let i = 0; i < steps; i++) {
    const start = process.hrtime.bigint();
    const stopped = log.next('stopped');
    await dc.nextRequest({ threadId: 1, granularity: 'instruction' });
    await stopped;
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
    // What an editor asks after every stop: where, and the registers.
    await dc.stackTraceRequest({ threadId: 1 });
  }
  await dc.stop();
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  const max = times[times.length - 1];
  console.log(`next -> stopped over ${steps} steps, sim51 at ${baud} baud: median ${median.toFixed(2)} ms, ` +
    `max ${max.toFixed(2)} ms (goal: under 100 ms)`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
