// Shared pieces of the adapter tests: where the build is, a client that records every
// event from the start (the library's waitForEvent only sees events after it is called),
// and a raw connection for input that no well-behaved client would send.
'use strict';

const path = require('path');
const fs = require('fs');
const cp = require('child_process');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const root = path.resolve(__dirname, '..', '..', '..');
const build = process.env.T51_BUILD_DIR || path.join(root, 'build', 'linux');
const dbg51 = process.env.T51_DBG51 || path.join(build, 'host', 'dbg51', 'dbg51');
const examples = path.join(build, 'examples');
const sim51 = process.env.T51_SIM51 || path.join(build, 'sim', 'monitor', 'sim51');

// A sim51 board of the test's own, which outlives an adapter session: resolves with
// { child, device } once it has printed its pseudo-terminal.
function startBoard(hexFile) {
  const child = cp.spawn(sim51, ['--hex', hexFile], { stdio: ['ignore', 'pipe', 'ignore'] });
  return new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (d) => {
      text += d.toString();
      const line = text.split('\n');
      if (line.length > 1) resolve({ child, device: line[0].trim() });
    });
    child.on('exit', () => reject(new Error('sim51 ended before it printed its device')));
  });
}

function example(name) {
  const file = path.join(examples, name + '.hex');
  if (!fs.existsSync(file)) throw new Error(`${file} is missing: build the examples target`);
  return file;
}

// Every event the adapter sends, kept in order; `next(type)` gives the first one of that
// type not yet taken, waiting for it up to `timeout` ms.
class EventLog {
  constructor(dc) {
    this.events = [];
    this.waiters = [];
    const types = ['initialized', 'stopped', 'continued', 'output', 'progressStart', 'progressUpdate',
      'progressEnd', 'terminated', 'exited'];
    for (const type of types) {
      dc.on(type, (event) => {
        this.events.push(event);
        this.wake();
      });
    }
  }

  wake() {
    for (const w of this.waiters.slice()) {
      const found = this.take(w.type);
      if (found) {
        this.waiters.splice(this.waiters.indexOf(w), 1);
        clearTimeout(w.timer);
        w.resolve(found);
      }
    }
  }

  take(type) {
    const i = this.events.findIndex((e) => e.event === type && !e.taken);
    if (i < 0) return null;
    this.events[i].taken = true;
    return this.events[i];
  }

  next(type, timeout = 10000) {
    const found = this.take(type);
    if (found) return Promise.resolve(found);
    return new Promise((resolve, reject) => {
      const waiter = { type, resolve };
      waiter.timer = setTimeout(() => {
        this.waiters.splice(this.waiters.indexOf(waiter), 1);
        reject(new Error(`no '${type}' event within ${timeout} ms`));
      }, timeout);
      this.waiters.push(waiter);
    });
  }

  all(type) {
    return this.events.filter((e) => e.event === type);
  }

  outputText() {
    return this.all('output').map((e) => e.body.output).join('');
  }
}

// Starts dbg51 --dap, initializes (with progress reporting) and returns { dc, log }.
async function startAdapter() {
  const dc = new DebugClient(dbg51, '--dap', 'tether51', {}, !!process.env.T51_DAP_STDERR);
  dc.defaultTimeout = 10000;
  await dc.start();
  const log = new EventLog(dc);
  const init = await dc.initializeRequest({
    adapterID: 'tether51', linesStartAt1: true, columnsStartAt1: true, pathFormat: 'path',
    supportsProgressReporting: true,
  });
  return { dc, log, capabilities: init.body };
}

// Launch, then the configuration sequence; resolves when the program stopped on entry.
async function launchStopped(dc, log, args) {
  await dc.launchRequest(Object.assign({ port: 'sim', stopOnEntry: true }, args));
  await log.next('initialized');
  await dc.configurationDoneRequest();
  return log.next('stopped');
}

async function pc(dc) {
  const trace = await dc.stackTraceRequest({ threadId: 1 });
  return parseInt(trace.body.stackFrames[0].instructionPointerReference, 16);
}

function labels(hexFile) {
  const map = fs.readFileSync(hexFile.replace(/\.hex$/, '.map'), 'utf8');
  const table = {};
  for (const m of map.matchAll(/^\s*(?:C:)?\s+([0-9A-F]{8})\s+(\S+)/gm)) table[m[2]] = parseInt(m[1], 16);
  return table;
}

// dbg51's own reading of the board, through its command line: a script on a fresh sim51
// with the same program.
function dbg51Script(hexFile, lines) {
  const result = cp.spawnSync(dbg51, ['--sim', hexFile, '-q'], { input: lines.join('\n') + '\n', encoding: 'utf8',
    timeout: 60000 });
  if (result.status !== 0) throw new Error(`dbg51 failed (${result.status}): ${result.stderr}`);
  return result.stdout;
}

// Bytes of dbg51's "mem read" dump lines ("X:0x0100  01 02 ... |..|").
function dumpBytes(text) {
  const bytes = [];
  for (const line of text.split('\n')) {
    const m = line.match(/^[CXDI]:0x[0-9A-F]+\s+((?:[0-9A-F]{2}\s+)+)\|/);
    if (m) bytes.push(...m[1].trim().split(/\s+/).map((h) => parseInt(h, 16)));
  }
  return bytes;
}

// A raw connection: bytes in, framed messages out.
class RawClient {
  constructor(args = ['--dap']) {
    this.child = cp.spawn(dbg51, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    this.buffer = Buffer.alloc(0);
    this.messages = [];
    this.waiters = [];
    this.stderr = '';
    this.exit = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve({ code, signal })));
    this.child.stderr.on('data', (d) => { this.stderr += d.toString(); });
    this.child.stdout.on('data', (d) => {
      this.buffer = Buffer.concat([this.buffer, d]);
      for (;;) {
        const end = this.buffer.indexOf('\r\n\r\n');
        if (end < 0) break;
        const length = parseInt(/Content-Length: (\d+)/.exec(this.buffer.slice(0, end).toString())[1], 10);
        if (this.buffer.length < end + 4 + length) break;
        this.messages.push(JSON.parse(this.buffer.slice(end + 4, end + 4 + length).toString()));
        this.buffer = this.buffer.slice(end + 4 + length);
      }
      this.wake();
    });
  }

  wake() {
    for (const w of this.waiters.slice()) {
      const i = this.messages.findIndex(w.match);
      if (i >= 0) {
        const [m] = this.messages.splice(i, 1);
        this.waiters.splice(this.waiters.indexOf(w), 1);
        clearTimeout(w.timer);
        w.resolve(m);
      }
    }
  }

  writeRaw(text) { this.child.stdin.write(text); }

  send(seq, command, args) {
    const body = JSON.stringify({ seq, type: 'request', command, arguments: args });
    this.writeRaw(`Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
  }

  next(match, timeout = 10000) {
    return new Promise((resolve, reject) => {
      const waiter = { match, resolve };
      waiter.timer = setTimeout(() => reject(new Error('no such message within ' + timeout + ' ms')), timeout);
      this.waiters.push(waiter);
      this.wake();
    });
  }

  response(seq) { return this.next((m) => m.type === 'response' && m.request_seq === seq); }
}

module.exports = { dbg51, startBoard, example, startAdapter, launchStopped, pc, labels, dbg51Script, dumpBytes, RawClient };
