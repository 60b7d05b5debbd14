// Input no editor should send: the adapter answers or skips it, keeps serving, and
// leaves the target halted.
'use strict';

const assert = require('assert');
const cp = require('child_process');
const { DebugClient } = require('@vscode/debugadapter-testsupport');
const { dbg51, example, RawClient, startBoard } = require('./support');

describe('bad input', function () {
  let raw;

  afterEach(async () => {
    if (raw && raw.child.exitCode === null) raw.child.kill();
  });

  it('answers or skips each bad message and keeps serving a launched session', async () => {
    raw = new RawClient();
    raw.send(1, 'initialize', { adapterID: 'tether51' });
    assert.strictEqual((await raw.response(1)).success, true);
    raw.send(2, 'launch', { program: example('calls'), port: 'sim', stopOnEntry: true });
    assert.strictEqual((await raw.response(2)).success, true);
    raw.send(3, 'configurationDone', {});
    await raw.next((m) => m.type === 'event' && m.event === 'stopped');

    const cases = [
      // [what is sent, the seq of the error response or null when it is only skipped]
      ['Content-Type: text/plain\r\n\r\n', null],
      ['Content-Length: twelve\r\n\r\n', null],
      ['no colon here\r\n\r\n', null],
      ['Content-Length: 9\r\n\r\n{"seq": 4', null],
      ['Content-Length: 2\r\n\r\n[]', null],
      [body({ seq: 5, type: 'request', command: 'fly' }), 5],
      [body({ seq: 6, type: 'request', command: 'readMemory', arguments: { count: 4 } }), 6],
      [body({ seq: 7, type: 'request', command: 'readMemory', arguments: { memoryReference: 'Q:12', count: 4 } }), 7],
      [body({ seq: 8, type: 'request', command: 'setInstructionBreakpoints', arguments: { breakpoints: 'all' } }), 8],
      [body({ seq: 9, type: 'request', command: 'variables', arguments: { variablesReference: 'one' } }), 9],
      [body({ seq: 10, type: 'request', command: 'next', arguments: 7 }), 10],
      [body({ seq: 11, type: 'request', command: 'setVariable', arguments: { variablesReference: 1, name: 'A' } }), 11],
      [body({ seq: 12, type: 'request', command: 'writeMemory', arguments: { memoryReference: 'D:0x30', data: '!!' } }), 12],
      [body({ seq: 13, type: 'request', command: 'launch', arguments: { program: example('calls') } }), 13],
      [body({ seq: 14, type: 'response', command: 'runInTerminal', success: true }), null],
    ];
    for (const [text, seq] of cases) {
      raw.writeRaw(text);
      if (seq !== null) {
        const response = await raw.response(seq);
        assert.strictEqual(response.success, false, text);
        assert.ok(response.message, text);
      }
    }
    // Still serving, and the target did not move: the PC is where it stopped on entry.
    raw.send(20, 'stackTrace', { threadId: 1 });
    const trace = await raw.response(20);
    assert.strictEqual(trace.success, true);
    assert.strictEqual(trace.body.stackFrames[0].instructionPointerReference, '0x0000');
    assert.match(raw.stderr, /skipped a message/);

    raw.send(21, 'disconnect', {});
    await raw.response(21);
    const { code } = await raw.exit;
    assert.strictEqual(code, 0);
  });

  it('survives a header that never ends and a body larger than any request', async () => {
    raw = new RawClient();
    raw.writeRaw('X'.repeat(10000));
    raw.writeRaw('Content-Length: 99999999\r\n\r\n' + 'y'.repeat(5000));
    raw.child.stdin.end();
    const { code, signal } = await raw.exit;
    assert.strictEqual(signal, null);
    assert.strictEqual(code, 0);
    assert.match(raw.stderr, /bytes that are not a header/);
  });

  it('leaves a running target halted when the client goes away', async () => {
    const board = await startBoard(example('calls'));
    try {
      raw = new RawClient();
      raw.send(1, 'initialize', {});
      await raw.response(1);
      raw.send(2, 'launch', { program: example('calls'), port: board.device, download: false });
      assert.strictEqual((await raw.response(2)).success, true);
      raw.send(3, 'configurationDone', {});
      await raw.next((m) => m.type === 'event' && m.event === 'continued');
      raw.child.stdin.end();
      assert.strictEqual((await raw.exit).code, 0);
      // A running monitor does not answer; a halted one does, to the next host.
      const after = cp.spawnSync(dbg51, ['--port', board.device, '-q'], { input: 'regs\n', encoding: 'utf8', timeout: 30000 });
      assert.strictEqual(after.status, 0, after.stderr);
      assert.match(after.stdout, /PC/);
    } finally {
      board.child.kill();
    }
  });

  it('refuses requests before a launch, and a launch without a program', async () => {
    raw = new RawClient();
    raw.send(1, 'stackTrace', { threadId: 1 });
    assert.match((await raw.response(1)).message, /launch or attach first/);
    raw.send(2, 'launch', { port: 'sim' });
    assert.match((await raw.response(2)).message, /'program' is missing/);
    raw.send(3, 'launch', { program: '/no/such/file.hex', port: 'sim' });
    assert.match((await raw.response(3)).message, /no such file/);
    raw.send(4, 'launch', { program: example('calls'), port: '/dev/null/nothing' });
    assert.strictEqual((await raw.response(4)).success, false);
    raw.child.stdin.end();
    assert.strictEqual((await raw.exit).code, 0);
  });
});

describe('--dap-port', function () {
  it('serves one editor on 127.0.0.1 that sends the token dbg51 printed', async () => {
    const child = cp.spawn(dbg51, ['--dap-port', '0'], { stdio: ['ignore', 'ignore', 'pipe'] });
    try {
      const { port, token } = await new Promise((resolve, reject) => {
        let text = '';
        child.stderr.on('data', (d) => {
          text += d.toString();
          const m = /listening on 127\.0\.0\.1:(\d+)/.exec(text);
          const t = /"dbg51Token": "([0-9a-f]{32})"/.exec(text);
          if (m && t) resolve({ port: parseInt(m[1], 10), token: t[1] });
        });
        child.on('exit', () => reject(new Error('dbg51 ended: ' + text)));
      });
      const dc = new DebugClient('unused', 'unused', 'tether51');
      await dc.start(port);
      const init = await dc.initializeRequest({ adapterID: 'tether51', dbg51Token: token });
      assert.strictEqual(init.body.supportsConfigurationDoneRequest, true);
      await dc.launchRequest({ program: example('calls'), port: 'sim', stopOnEntry: true });
      await dc.configurationDoneRequest();
      const threads = await dc.threadsRequest();
      assert.strictEqual(threads.body.threads.length, 1);
      await dc.disconnectRequest({});
      dc.stopAdapter();
      const code = await new Promise((resolve) => child.on('exit', resolve));
      assert.strictEqual(code, 0);
    } finally {
      if (child.exitCode === null) child.kill();
    }
  });
});

function body(message) {
  const text = JSON.stringify(message);
  return `Content-Length: ${Buffer.byteLength(text)}\r\n\r\n${text}`;
}
