// C source level on sim51: line breakpoints with hit counts, steps by line, frames,
// Locals and Globals, expressions, disassembly and the loaded sources.
'use strict';

const assert = require('assert');
const path = require('path');
const { example, startAdapter } = require('./support');

const sources = path.resolve(__dirname, '..', '..', '..', 'examples');
const callsC = path.join(sources, 'calls.c');

describe('source-level debugging on sim51', function () {
  let dc;
  let log;
  let capabilities;

  beforeEach(async () => {
    ({ dc, log, capabilities } = await startAdapter());
  });

  afterEach(async () => {
    if (dc) await dc.stop();
  });

  async function launchWithBreakpoints(program, file, breakpoints, stopOnEntry = false) {
    await dc.launchRequest({ program, port: 'sim', sourceDirectories: [sources], stopOnEntry });
    await log.next('initialized');
    const set = await dc.setBreakpointsRequest({ source: { path: file }, breakpoints });
    await dc.configurationDoneRequest();
    return set.body.breakpoints;
  }

  async function top() {
    const frames = (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames;
    return { frames, name: frames[0].name, line: frames[0].line, path: frames[0].source && frames[0].source.path };
  }

  async function variables(scopeName, frameId = 1) {
    const scopes = (await dc.scopesRequest({ frameId })).body.scopes;
    const scope = scopes.find((s) => s.name === scopeName);
    assert.ok(scope, `a ${scopeName} scope in ${scopes.map((s) => s.name)}`);
    const list = (await dc.variablesRequest({ variablesReference: scope.variablesReference })).body.variables;
    return { scope, list, byName: Object.fromEntries(list.map((v) => [v.name, v])) };
  }

  it('declares disassemble and loaded sources', () => {
    assert.strictEqual(capabilities.supportsDisassembleRequest, true);
    assert.strictEqual(capabilities.supportsLoadedSourcesRequest, true);
  });

  it('stops at the third hit of a line breakpoint with that call\'s values', async () => {
    const [bp] = await launchWithBreakpoints(example('calls'), callsC, [{ line: 12, hitCondition: '3' }]);
    assert.strictEqual(bp.verified, true);
    assert.strictEqual(bp.line, 12);
    const stopped = await log.next('stopped');
    assert.strictEqual(stopped.body.reason, 'breakpoint');
    assert.deepStrictEqual(stopped.body.hitBreakpointIds, [bp.id]);
    const where = await top();
    assert.strictEqual(where.name, 'count_calls');
    assert.strictEqual(where.line, 12);
    assert.strictEqual(where.path, callsC);
    assert.strictEqual(where.frames[1].name, 'main');
    assert.strictEqual(where.frames[1].line, 20);
    // Two calls have run (n is kept in a register only, so the globals tell).
    const globals = (await variables('Globals')).byName;
    assert.strictEqual(parseInt(globals.call_count.value, 10), 2);
    assert.strictEqual(parseInt(globals.call_sum.value, 10), 3);
    // The caller's locals: main's loop counter i is 3.
    assert.strictEqual(parseInt((await variables('Locals', 2)).byName.i.value, 10), 3);
  });

  it('moves a breakpoint on a line without code, and says so', async () => {
    const [moved, none] = await launchWithBreakpoints(example('calls'), callsC, [{ line: 11 }, { line: 300 }]);
    assert.strictEqual(moved.verified, true);
    assert.ok(moved.line > 11 && moved.line <= 13, `moved to ${moved.line}`);
    assert.match(moved.message, /moved to line/);
    assert.strictEqual(none.verified, false);
    assert.ok(none.message);
  });

  it('steps in, over and out by line', async () => {
    await launchWithBreakpoints(example('calls'), callsC, [{ line: 20 }]);
    await log.next('stopped');
    assert.deepStrictEqual([(await top()).name, (await top()).line], ['main', 20]);
    await dc.stepInRequest({ threadId: 1 });
    assert.strictEqual((await log.next('stopped')).body.reason, 'step');
    let where = await top();
    assert.deepStrictEqual([where.name, where.line], ['count_calls', 12]);
    await dc.nextRequest({ threadId: 1 });
    await log.next('stopped');
    where = await top();
    assert.deepStrictEqual([where.name, where.line], ['count_calls', 13]);
    await dc.stepOutRequest({ threadId: 1 });
    assert.strictEqual((await log.next('stopped')).body.reason, 'step');
    where = await top();
    assert.strictEqual(where.name, 'main');
    assert.ok(where.line === 19 || where.line === 20, `back in main at line ${where.line}`);
    // On to the loop's increment, then next over the call on line 20.
    await dc.nextRequest({ threadId: 1 });
    await log.next('stopped');
    where = await top();
    assert.deepStrictEqual([where.name, where.line], ['main', 19]);
    await dc.customRequest('setBreakpoints', { source: { path: callsC }, breakpoints: [] });
    await dc.nextRequest({ threadId: 1 });
    await log.next('stopped');
    assert.deepStrictEqual([(await top()).name, (await top()).line], ['main', 20]);
    const before = parseInt((await dc.evaluateRequest({ expression: 'call_count', frameId: 1 })).body.result, 10);
    await dc.nextRequest({ threadId: 1 });
    await log.next('stopped');
    where = await top();
    assert.deepStrictEqual([where.name, where.line], ['main', 19], 'next runs the call and stays in main');
    const after = parseInt((await dc.evaluateRequest({ expression: 'call_count', frameId: 1 })).body.result, 10);
    assert.strictEqual(after, before + 1, 'the call ran once');
  });

  it('evaluate and setVariable agree on C variables', async () => {
    await launchWithBreakpoints(example('calls'), callsC, [{ line: 13 }]);
    await log.next('stopped');
    const globals = await variables('Globals');
    const set = await dc.setVariableRequest({ variablesReference: globals.scope.variablesReference, name: 'call_sum',
      value: '1234' });
    assert.strictEqual(Number(set.body.value), 1234);
    const seen = await dc.evaluateRequest({ expression: 'call_sum', frameId: 1, context: 'watch' });
    assert.strictEqual(Number(seen.body.result), 1234);
    const sum = await dc.evaluateRequest({ expression: 'call_sum + call_count', frameId: 1, context: 'hover' });
    assert.strictEqual(Number(sum.body.result), 1234 + 1);
    // main's register-held loop counter, from the caller's frame.
    const locals = await variables('Locals', 2);
    await dc.setVariableRequest({ variablesReference: locals.scope.variablesReference, name: 'i', value: '9' });
    assert.strictEqual(parseInt((await dc.evaluateRequest({ expression: 'i', frameId: 2 })).body.result, 10), 9);
    await assert.rejects(dc.evaluateRequest({ expression: 'no_such_name', frameId: 1 }));
  });

  it('reads a caller\'s registers where its code saved them around the call', async () => {
    // fill's third call: main pushed i (r7) before the call and nothing of sum (r6, r7).
    const sensors = path.join(sources, 'sensors.c');
    await launchWithBreakpoints(example('sensors'), sensors, [{ line: 33, hitCondition: '3' }]);
    await log.next('stopped');
    const main = await variables('Locals', 2);
    assert.strictEqual(parseInt(main.byName.i.value, 10), 2, 'i from the stack slot, not what fill left in r7');
    assert.match(main.byName.sum.value, /unavailable/);
    await assert.rejects(dc.setVariableRequest({ variablesReference: main.scope.variablesReference, name: 'sum',
      value: '1' }), 'a register nobody saved cannot be written');
    const fill = await variables('Locals', 1);
    assert.match(fill.byName.r.value, /D:0x2F/, 'fill\'s own pointer is untouched');
  });

  it('shows the returned value after a step out', async () => {
    const sensors = path.join(sources, 'sensors.c');
    await launchWithBreakpoints(example('sensors'), sensors, [{ line: 43 }]);
    await log.next('stopped');
    await dc.stepOutRequest({ threadId: 1 });
    await log.next('stopped');
    assert.strictEqual((await top()).name, 'main');
    const locals = await variables('Locals', 1);
    assert.strictEqual(locals.list[0].name, '(Return Value)');
    assert.strictEqual(Number(locals.list[0].value), 75);
    await dc.nextRequest({ threadId: 1 });
    await log.next('stopped');
    assert.ok(!(await variables('Locals', 1)).byName['(Return Value)'], 'only at the stop after the step out');
  });

  it('expands structures and arrays', async () => {
    const sensors = path.join(sources, 'sensors.c');
    await launchWithBreakpoints(example('sensors'), sensors, [{ line: 53 }]);
    await log.next('stopped');
    const globals = await variables('Globals');
    const logVar = globals.byName.log;
    assert.ok(logVar.variablesReference > 0, 'log[] expands');
    const elements = (await dc.variablesRequest({ variablesReference: logVar.variablesReference })).body.variables;
    assert.strictEqual(elements.length, 5);
    const second = (await dc.variablesRequest({ variablesReference: elements[2].variablesReference })).body.variables;
    const members = Object.fromEntries(second.map((v) => [v.name, v.value]));
    assert.strictEqual(parseInt(members.channel, 10), 2);
    assert.strictEqual(parseInt(members.value, 10), 15);
    const set = await dc.setVariableRequest({ variablesReference: elements[2].variablesReference, name: 'value',
      value: '77' });
    assert.strictEqual(Number(set.body.value), 77);
    assert.strictEqual(Number((await dc.evaluateRequest({ expression: 'log[2].value', frameId: 1 })).body.result), 77);
  });

  it('refuses line numbers out of range and names a static function at a stop', async () => {
    const sensors = path.join(sources, 'sensors.c');
    const replies = await launchWithBreakpoints(example('sensors'), sensors,
      [{ line: 4294967329 }, { line: 2147483648 }, { line: 0 }, { line: 33 }]);
    for (const [i, line] of [4294967329, 2147483648, 0].entries()) {
      assert.strictEqual(replies[i].verified, false, `line ${line}`);
      assert.strictEqual(replies[i].message, `line number '${line}' is out of range (1 to 2147483647)`);
    }
    assert.strictEqual(replies[3].verified, true);
    const stopped = await log.next('stopped');
    // fill is static: the map has no label of its own for it
    assert.match(stopped.body.description, /^stopped at fill\+0x[0-9A-F]+ \(0x[0-9A-F]{4}\)$/);
  });

  it('disassembles around the program counter, with labels and lines', async () => {
    await launchWithBreakpoints(example('calls'), callsC, [{ line: 20 }]);
    await log.next('stopped');
    const frame = (await top()).frames[0];
    const pc = parseInt(frame.instructionPointerReference, 16);
    const reply = (await dc.disassembleRequest({ memoryReference: frame.instructionPointerReference,
      instructionOffset: -4, instructionCount: 12, resolveSymbols: true })).body.instructions;
    assert.strictEqual(reply.length, 12);
    assert.strictEqual(parseInt(reply[4].address, 16), pc);
    for (let i = 1; i < reply.length; i++) {
      assert.ok(parseInt(reply[i].address, 16) > parseInt(reply[i - 1].address, 16), 'addresses rise');
    }
    assert.ok(reply.some((ins) => /LCALL/.test(ins.instruction)), 'the call on line 20');
    assert.ok(reply.some((ins) => ins.line === 20 && ins.location), 'line 20 marked');
    // From the very start of code memory backwards: placeholders, no failure.
    const start = (await dc.disassembleRequest({ memoryReference: '0x0000', instructionOffset: -2, instructionCount: 4 }))
      .body.instructions;
    assert.strictEqual(start.length, 4);
    assert.strictEqual(start[2].address, '0x0000');
    assert.match(start[2].instruction, /LJMP/);
  });

  it('lists the loaded sources', async () => {
    await launchWithBreakpoints(example('calls'), callsC, [], true);
    const sourcesList = (await dc.customRequest('loadedSources', {})).body.sources;
    assert.ok(sourcesList.some((s) => s.path === callsC), JSON.stringify(sourcesList));
  });
});
