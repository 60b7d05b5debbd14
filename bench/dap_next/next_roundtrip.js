#!/usr/bin/env node
// The round trip of a `next` request to its `stopped` event through dbg51 --dap, on sim51
// modelling a 115200-baud wire: what a person feels when stepping. By instruction, and by
// C line over calls.c's loop (line 19, i++ and the test, is the simple line; line 20 runs
// a call). Prints the median and the maximum; the goal (a simple line under 100 ms) is a
// figure here, never a test assertion.
//   node bench/dap_next/next_roundtrip.js [STEPS]   (build/linux by default, T51_BUILD_DIR)
'use strict';

// The adapter suite's helpers, and its npm packages (scripts/bootstrap installs them).
const path = require('path');
const { startAdapter, example } = require('../../tests/dap/test/support');

const steps = parseInt(process.argv[2] || '200', 10);
const baud = 115200;
const sources = path.resolve(__dirname, '..', '..', 'examples');

async function session(onStopped) {
  const { dc, log } = await startAdapter();
  await dc.launchRequest({ program: example('calls'), port: 'sim', simBaud: baud, stopOnEntry: true,
    sourceDirectories: [sources] });
  await log.next('initialized');
  await dc.configurationDoneRequest();
  await log.next('stopped');
  try {
    await onStopped(dc, log);
  } finally {
    await dc.stop();
  }
}

// Times one `next`, then asks what an editor asks after every stop: where it is.
async function timedNext(dc, log, granularity) {
  const start = process.hrtime.bigint();
  const stopped = log.next('stopped');
  await dc.nextRequest({ threadId: 1, granularity });
  await stopped;
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  const frame = (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0];
  return { ms, line: frame.source ? frame.line : 0 };
}

function summary(times) {
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(times.length / 2)], max: times[times.length - 1] };
}

async function main() {
  const instruction = [];
  await session(async (dc, log) => {
    for (let i = 0; i < steps; i++) instruction.push((await timedNext(dc, log, 'instruction')).ms);
  });
  let s = summary(instruction);
  console.log(`next -> stopped over ${steps} steps, sim51 at ${baud} baud: median ${s.median.toFixed(2)} ms, ` +
    `max ${s.max.toFixed(2)} ms (goal: under 100 ms)`);

  // By line: from a breakpoint on line 19, round the loop (19, 20, 19, ...) until it ends,
  // in new sessions until enough simple lines are timed.
  const simple = [];
  const withCall = [];
  let sessions = 0;
  while (simple.length < steps / 4 && sessions < 20) {
    sessions++;
    let lines = true;
    await session(async (dc, log) => {
      const set = await dc.setBreakpointsRequest({ source: { path: path.join(sources, 'calls.c') },
        breakpoints: [{ line: 19 }] });
      if (!set.body.breakpoints[0].verified) {
        lines = false;
        return;
      }
      await dc.continueRequest({ threadId: 1 });
      await log.next('stopped');
      await dc.setBreakpointsRequest({ source: { path: path.join(sources, 'calls.c') }, breakpoints: [] });
      let line = 19;
      for (let i = 0; i < 20; i++) {
        const from = line;
        const step = await timedNext(dc, log, 'line');
        (from === 19 ? simple : withCall).push(step.ms);
        line = step.line;
        if (line !== 19 && line !== 20) break;
      }
    });
    if (!lines) break;
  }
  if (simple.length) {
    s = summary(simple);
    console.log(`next by line over a simple line (${simple.length} steps), sim51 at ${baud} baud: ` +
      `median ${s.median.toFixed(2)} ms, max ${s.max.toFixed(2)} ms (goal: under 100 ms)`);
    s = summary(withCall);
    console.log(`next by line over a line with a call (${withCall.length} steps): median ${s.median.toFixed(2)} ms, ` +
      `max ${s.max.toFixed(2)} ms`);
  } else {
    console.log('next by line: the program has no line information (build the examples with sdcc --debug)');
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
