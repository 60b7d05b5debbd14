// The adapter on a bad day: hostile numbers, requests at awkward moments, a board that goes
// away, and arrays larger than one screen.
'use strict';

const assert = require('assert');
const path = require('path');
const { example, startAdapter, startBoard, RawClient, labels } = require('./support');

const sources = path.resolve(__dirname, '..', '..', '..', 'examples');
const callsC = path.join(sources, 'calls.c');

// A request written by hand, so that numbers beyond what JavaScript holds stay exact.
function rawRequest(seq, command, argumentsText) {
  const text = `{"seq":${seq},"type":"request","command":"${command}","arguments":${argumentsText}}`;
  return `Content-Length: ${Buffer.byteLength(text)}\r\n\r\n${text}`;
}

describe('hostile numbers and arguments', function () {
  let raw;

  afterEach(() => {
    if (raw && raw.child.exitCode === null) raw.child.kill();
  });

  it('refuses ranges that a wrapping sum would bring back into memory, in words', async () => {
    raw = new RawClient();
    raw.send(1, 'initialize', {});
    await raw.response(1);
    raw.send(2, 'launch', { program: example('calls'), port: 'sim', stopOnEntry: true });
    assert.strictEqual((await raw.response(2)).success, true);
    raw.send(3, 'configurationDone', {});
    await raw.next((m) => m.type === 'event' && m.event === 'stopped');

    const byte = Buffer.from([0x5A]).toString('base64');
    const cases = [
      // [command, arguments as JSON text, the expected refusal, or true for a success]
      ['writeMemory', `{"memoryReference":"D:0x30","offset":9223372036854775759,"data":"${byte}"}`, /past the end/],
      ['writeMemory', `{"memoryReference":"D:0x30","offset":9223372036854775807,"data":"${byte}"}`, /past the end/],
      ['writeMemory', `{"memoryReference":"D:0x30","offset":-9223372036854775808,"data":"${byte}"}`, /past the end/],
      ['writeMemory', `{"memoryReference":"D:0x30","offset":18446744073709551615,"data":"${byte}"}`, /out of range/],
      ['writeMemory', `{"memoryReference":"X:0xFFFF","offset":1,"data":"${byte}"}`, /past the end/],
      ['writeMemory', `{"memoryReference":"D:0x30","offset":-48,"data":"${byte}"}`, true],
      ['readMemory', '{"memoryReference":"D:0x30","offset":9223372036854775807,"count":4}', true],
      ['setBreakpoints', '{"breakpoints":[{"line":3}]}', /'source' is missing/],
      ['setBreakpoints', '{"source":7}', /'source' must be an object/],
      ['variables', '{"variablesReference":1,"start":-1}', /'start'/],
    ];
    let seq = 10;
    for (const [command, args, expected] of cases) {
      raw.writeRaw(rawRequest(++seq, command, args));
      const response = await raw.response(seq);
      const what = `${command} ${args}`;
      if (expected === true) {
        assert.strictEqual(response.success, true, `${what}: ${response.message}`);
      } else {
        assert.strictEqual(response.success, false, what);
        assert.match(response.message, expected, what);
        assert.doesNotMatch(response.message, /json\.exception|\[json/, what);
      }
    }
    // An instruction breakpoint far past code memory is not set at a wrapped address.
    raw.writeRaw(rawRequest(++seq, 'setInstructionBreakpoints',
      '{"breakpoints":[{"instructionReference":"0x0100","offset":9223372036854775807}]}'));
    const set = await raw.response(seq);
    assert.strictEqual(set.body.breakpoints[0].verified, false);
    // The top of direct data was not written.
    raw.send(++seq, 'readMemory', { memoryReference: 'D:0x00', count: 1 });
    assert.strictEqual(Buffer.from((await raw.response(seq)).body.data, 'base64')[0], 0x5A, 'the in-range write landed');
    raw.send(++seq, 'disconnect', {});
    await raw.response(seq);
  });
});

describe('requests at awkward moments', function () {
  let dc;
  let log;

  beforeEach(async () => {
    ({ dc, log } = await startAdapter());
  });

  afterEach(async () => {
    if (dc) await dc.stop();
  });

  async function stopAtLine(line) {
    await dc.launchRequest({ program: example('calls'), port: 'sim', sourceDirectories: [sources] });
    await log.next('initialized');
    await dc.setBreakpointsRequest({ source: { path: callsC }, breakpoints: [{ line }] });
    await dc.configurationDoneRequest();
    await log.next('stopped');
  }

  it('reports the entry stop once however often configuration is done', async () => {
    await dc.launchRequest({ program: example('calls'), port: 'sim', stopOnEntry: true });
    await log.next('initialized');
    await dc.configurationDoneRequest();
    await log.next('stopped');
    await dc.configurationDoneRequest();
    // Events come in order with the responses: a stop after the second would be here.
    await dc.threadsRequest();
    assert.strictEqual(log.all('stopped').length, 1);
    assert.strictEqual(log.all('continued').length, 0);
  });

  it('ends a relaunched session with terminated again', async () => {
    for (let round = 0; round < 2; round++) {
      await dc.launchRequest({ program: example('calls'), port: 'sim', stopOnEntry: true });
      await log.next('initialized');
      await dc.configurationDoneRequest();
      await log.next('stopped');
      await dc.terminateRequest({});
      await log.next('terminated');
    }
  });

  it('refuses stepOut in main, as the outermost frame, and stays where it is', async () => {
    await stopAtLine(20);
    await assert.rejects(dc.stepOutRequest({ threadId: 1 }), /outermost frame/);
    const frames = (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames;
    assert.deepStrictEqual([frames[0].name, frames[0].line], ['main', 20]);
  });

  it('takes breakpoints during a line step without ending the step', async () => {
    // Line 21 calls program_done, which never returns: next over it runs until paused.
    await stopAtLine(21);
    await dc.nextRequest({ threadId: 1 });
    const set = await dc.setBreakpointsRequest({ source: { path: callsC }, breakpoints: [{ line: 12 }] });
    assert.strictEqual(set.body.breakpoints[0].verified, true);
    // Answered while the target runs; a stop after the breakpoints would have come first.
    await dc.threadsRequest();
    assert.strictEqual(log.all('stopped').length, 1, 'only the breakpoint stop before the step');
    await assert.rejects(dc.evaluateRequest({ expression: 'call_count', frameId: 1 }), /running/);
    await dc.pauseRequest({ threadId: 1 });
    assert.strictEqual((await log.next('stopped')).body.reason, 'pause');
    assert.strictEqual(parseInt((await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0]
      .instructionPointerReference, 16), labels(example('calls'))._program_done);
  });
});

describe('a board that goes away', function () {
  it('ends the session with exited and terminated, and says why to later requests', async () => {
    const board = await startBoard(example('calls'));
    const { dc, log } = await startAdapter();
    try {
      await dc.launchRequest({ program: example('calls'), port: board.device, download: false });
      await log.next('initialized');
      await dc.configurationDoneRequest();
      await log.next('continued');
      board.child.kill();
      const exited = await log.next('exited', 30000);
      assert.strictEqual(exited.body.exitCode, 1);
      await log.next('terminated', 30000);
      assert.match(log.outputText(), /is gone/);
      await assert.rejects(dc.stackTraceRequest({ threadId: 1 }), /is gone/);
      await assert.rejects(dc.pauseRequest({ threadId: 1 }), /is gone/);
    } finally {
      if (board.child.exitCode === null) board.child.kill();
      await dc.stop();
    }
  });
});

describe('arrays larger than one page', function () {
  let dc;
  let log;

  beforeEach(async () => {
    ({ dc, log } = await startAdapter());
  });

  afterEach(async () => {
    if (dc) await dc.stop();
  });

  it('pages every element with start and count, however large the array', async () => {
    const program = example('arrays');
    await dc.launchRequest({ program, port: 'sim', sourceDirectories: [sources] });
    await log.next('initialized');
    await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'program_done' }] });
    await dc.configurationDoneRequest();
    await log.next('stopped');
    const scopes = (await dc.scopesRequest({ frameId: 1 })).body.scopes;
    const globals = scopes.find((s) => s.name === 'Globals');
    const list = (await dc.variablesRequest({ variablesReference: globals.variablesReference })).body.variables;
    const byName = Object.fromEntries(list.map((v) => [v.name, v]));

    const cases = [
      // [array, its length, a page's start and count, the value of element i]
      ['samples', 300, 256, 44, (i) => i & 0xFF],
      ['samples', 300, 0, 10, (i) => i & 0xFF],
      ['samples', 300, 295, 100, (i) => i & 0xFF], // a page past the end gives what there is
      ['wide', 2100, 2090, 10, (i) => i * 3],
      ['wide', 2100, 1024, 3, (i) => i * 3],
    ];
    for (const [name, length, start, count, value] of cases) {
      const array = byName[name];
      assert.ok(array && array.variablesReference > 0, `${name} expands: ${JSON.stringify(array)}`);
      assert.strictEqual(array.indexedVariables, length, name);
      const page = (await dc.variablesRequest({ variablesReference: array.variablesReference, filter: 'indexed',
        start, count })).body.variables;
      const expected = Math.min(count, length - start);
      assert.strictEqual(page.length, expected, `${name} ${start}+${count}`);
      page.forEach((element, k) => {
        assert.strictEqual(element.name, `[${start + k}]`);
        assert.strictEqual(parseInt(element.value, 10), value(start + k), `${name}[${start + k}]: ${element.value}`);
      });
    }
  });
});
