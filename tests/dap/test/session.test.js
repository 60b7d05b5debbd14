// dbg51 --dap against sim51 with the SDCC-built examples, through the client library that
// editors' adapter tests use.
'use strict';

const assert = require('assert');
const cp = require('child_process');
const { dbg51, example, startAdapter, launchStopped, pc, labels, dbg51Script, dumpBytes } = require('./support');

const hex = (n, digits = 4) => '0x' + n.toString(16).toUpperCase().padStart(digits, '0');

describe('a debug session on sim51', function () {
  let dc;
  let log;
  let capabilities;

  beforeEach(async () => {
    ({ dc, log, capabilities } = await startAdapter());
  });

  afterEach(async () => {
    if (dc) await dc.stop();
  });

  it('declares the requests it serves', () => {
    for (const c of ['supportsConfigurationDoneRequest', 'supportsInstructionBreakpoints', 'supportsReadMemoryRequest',
      'supportsWriteMemoryRequest', 'supportsHitConditionalBreakpoints', 'supportsSetVariable',
      'supportsSteppingGranularity', 'supportsTerminateRequest', 'supportsDisassembleRequest']) {
      assert.strictEqual(capabilities[c], true, c);
    }
  });

  it('names itself and its version, the one dbg51 --version prints', () => {
    const first = cp.execFileSync(dbg51, ['--version']).toString().split('\n')[0];
    assert.strictEqual(first, `dbg51 (tether51) ${capabilities.adapterVersion}`);
    assert.strictEqual(capabilities.adapterName, 'dbg51');
  });

  it('launches with a download: progress events, the flash texts as output, then stops on entry', async () => {
    const program = example('table_sum');
    const stopped = await launchStopped(dc, log, { program, download: true });
    assert.strictEqual(stopped.body.reason, 'entry');
    assert.strictEqual(await pc(dc), 0);

    const start = log.all('progressStart');
    const end = log.all('progressEnd');
    assert.ok(start.length >= 1, 'a progressStart');
    assert.strictEqual(end.length, start.length, 'each progress ended');
    const ids = new Set(start.map((e) => e.body.progressId));
    for (const e of log.all('progressUpdate')) {
      assert.ok(ids.has(e.body.progressId));
      assert.ok(e.body.percentage >= 0 && e.body.percentage <= 100);
    }
    const text = log.outputText();
    assert.match(text, /downloading .*table_sum\.hex/);
    assert.match(text, /verified \d+ bytes/);

    // The downloaded program runs: the sum of the table lands in external RAM.
    const done = labels(program)._program_done;
    await dc.customRequest('setInstructionBreakpoints', { breakpoints: [{ instructionReference: hex(done) }] });
    await dc.continueRequest({ threadId: 1 });
    const hit = await log.next('stopped');
    assert.strictEqual(hit.body.reason, 'breakpoint');
    const sum = await dc.customRequest('readMemory', { memoryReference: 'X:0x0100', count: 2 });
    const bytes = Buffer.from(sum.body.data, 'base64');
    assert.strictEqual(bytes.readUInt16LE(0), 4179); // 1 + 2 + 3 + 5 + ... + 1597
  });

  it('fires a breakpoint with hit condition 3 at the third call, with that call\'s values', async () => {
    const program = example('calls');
    await dc.launchRequest({ program, port: 'sim', stopOnEntry: false });
    await log.next('initialized');
    const set = await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'count_calls', hitCondition: '3' }] });
    const bp = set.body.breakpoints[0];
    assert.strictEqual(bp.verified, true);
    await dc.configurationDoneRequest();
    const stopped = await log.next('stopped');
    assert.strictEqual(stopped.body.reason, 'breakpoint');
    assert.deepStrictEqual(stopped.body.hitBreakpointIds, [bp.id]);
    // Past the entry code (MOV R7,DPL stores n), where n reads right.
    assert.strictEqual(await pc(dc), labels(program)._count_calls + 2);
    // Two calls have run; the third passed n = 3, now in R7 (count_calls calls nothing, so
    // SDCC writes no record for n).
    const count = await dc.evaluateRequest({ expression: 'D:_call_count', context: 'watch' });
    assert.strictEqual(parseInt(count.body.result, 16), 2);
    const n = await dc.evaluateRequest({ expression: 'D:0x07', context: 'watch' });
    assert.strictEqual(parseInt(n.body.result, 16), 3);
  });

  it('steps by instruction: into a call, over it, and out of the function', async () => {
    const program = example('calls');
    const map = labels(program);
    await launchStopped(dc, log, { program });
    // Run to the first LCALL of count_calls inside main.
    const main = map._main;
    const code = Buffer.from((await dc.customRequest('readMemory', { memoryReference: hex(main), count: 0x14 })).body.data,
      'base64');
    let call = -1;
    for (let i = 0; i + 2 < code.length; i++) {
      if (code[i] === 0x12 && (code[i + 1] << 8 | code[i + 2]) === map._count_calls) { call = main + i; break; }
    }
    assert.ok(call >= 0, 'main calls count_calls');
    await dc.customRequest('setInstructionBreakpoints', { breakpoints: [{ instructionReference: hex(call) }] });
    await dc.continueRequest({ threadId: 1 });
    await log.next('stopped');
    assert.strictEqual(await pc(dc), call);
    await dc.customRequest('setInstructionBreakpoints', { breakpoints: [] });

    await dc.stepInRequest({ threadId: 1, granularity: 'instruction' });
    assert.strictEqual((await log.next('stopped')).body.reason, 'step');
    assert.strictEqual(await pc(dc), map._count_calls, 'stepIn enters the call');
    await dc.nextRequest({ threadId: 1, granularity: 'instruction' });
    await log.next('stopped');
    assert.ok(await pc(dc) > map._count_calls, 'next moves one instruction on');
    await dc.stepOutRequest({ threadId: 1, granularity: 'instruction' });
    assert.strictEqual((await log.next('stopped')).body.reason, 'step');
    assert.strictEqual(await pc(dc), call + 3, 'stepOut returns after the call');

    // Back at the loop's next call: next steps over it.
    const second = await runToAddress(call);
    assert.strictEqual(second, call);
    await dc.nextRequest({ threadId: 1, granularity: 'instruction' });
    await log.next('stopped');
    assert.strictEqual(await pc(dc), call + 3, 'next steps over the call');
  });

  async function runToAddress(address) {
    await dc.customRequest('setInstructionBreakpoints', { breakpoints: [{ instructionReference: hex(address) }] });
    await dc.continueRequest({ threadId: 1 });
    await log.next('stopped');
    await dc.customRequest('setInstructionBreakpoints', { breakpoints: [] });
    return pc(dc);
  }

  it('pauses an endless loop', async () => {
    const program = example('calls');
    const done = labels(program)._program_done;
    await launchStopped(dc, log, { program });
    await dc.continueRequest({ threadId: 1 });
    // program_done spins on its first instruction; give the program time to get there by
    // waiting for the call count to be written (a running target refuses reads, so pause
    // and look, and run on while it has not finished).
    let where = -1;
    for (let round = 0; round < 50 && where !== done; round++) {
      await dc.pauseRequest({ threadId: 1 });
      const stopped = await log.next('stopped', 5000);
      assert.strictEqual(stopped.body.reason, 'pause');
      where = await pc(dc);
      if (where !== done) {
        await dc.continueRequest({ threadId: 1 });
      }
    }
    assert.strictEqual(where, done, 'the program ends in its endless loop');
    // And once more from the loop itself.
    await dc.continueRequest({ threadId: 1 });
    await dc.pauseRequest({ threadId: 1 });
    assert.strictEqual((await log.next('stopped', 5000)).body.reason, 'pause');
    assert.strictEqual(await pc(dc), done);
  });

  it('takes breakpoints set while the target runs, and runs on until one fires', async () => {
    const program = example('calls');
    const done = labels(program)._program_done;
    await dc.launchRequest({ program, port: 'sim' });
    await log.next('initialized');
    await dc.configurationDoneRequest();
    await log.next('continued');
    // The program ends spinning on program_done's first instruction: a breakpoint there
    // fires as soon as the run goes on.
    const set = await dc.customRequest('setInstructionBreakpoints', { breakpoints: [{ instructionReference: hex(done) }] });
    assert.strictEqual(set.body.breakpoints[0].verified, true);
    const stopped = await log.next('stopped');
    assert.strictEqual(stopped.body.reason, 'breakpoint');
    assert.deepStrictEqual(stopped.body.hitBreakpointIds, [set.body.breakpoints[0].id]);
    assert.strictEqual(await pc(dc), done);
  });

  it('disassembles around the program counter, with labels', async () => {
    const program = example('calls');
    const map = labels(program);
    await launchStopped(dc, log, { program });
    await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'main' }] });
    await dc.continueRequest({ threadId: 1 });
    await log.next('stopped');
    const pcNow = await pc(dc);
    assert.strictEqual(pcNow, map._main);
    const reply = (await dc.disassembleRequest({ memoryReference: hex(pcNow), instructionOffset: -4,
      instructionCount: 16, resolveSymbols: true })).body.instructions;
    assert.strictEqual(reply.length, 16);
    assert.strictEqual(parseInt(reply[4].address, 16), pcNow, 'the PC is the fifth instruction');
    assert.strictEqual(reply[4].symbol, '_main');
    for (let i = 1; i < reply.length; i++) {
      assert.ok(parseInt(reply[i].address, 16) > parseInt(reply[i - 1].address, 16), 'addresses rise');
    }
    assert.ok(reply.some((ins) => /LCALL\s+_count_calls/.test(ins.instruction)), 'the call by its label');
    // The bytes agree with a read of code memory.
    const bytes = Buffer.from((await dc.customRequest('readMemory', { memoryReference: reply[4].address, count: 3 }))
      .body.data, 'base64');
    assert.ok(reply[4].instructionBytes.replace(/\s/g, '').startsWith(bytes.toString('hex').toUpperCase().slice(0, 2)));
    // Backwards from the start of code memory: placeholders, no failure.
    const start = (await dc.disassembleRequest({ memoryReference: '0x0000', instructionOffset: -2, instructionCount: 4 }))
      .body.instructions;
    assert.strictEqual(start.length, 4);
    assert.strictEqual(start[2].address, '0x0000');
    assert.match(start[2].instruction, /LJMP/);
  });

  it('reads external RAM as dbg51 reads it', async () => {
    const program = example('table_sum');
    const done = labels(program)._program_done;
    await launchStopped(dc, log, { program });
    await dc.customRequest('setInstructionBreakpoints', { breakpoints: [{ instructionReference: hex(done) }] });
    await dc.continueRequest({ threadId: 1 });
    await log.next('stopped');
    const response = await dc.customRequest('readMemory', { memoryReference: 'X:0x0100', offset: 0x100, count: 48 });
    assert.strictEqual(response.body.address, '0x0200');
    const ours = [...Buffer.from(response.body.data, 'base64')];
    const theirs = dumpBytes(dbg51Script(program, [`go-until C:${hex(done)}`, 'mem read X:0x0200 48']));
    assert.strictEqual(theirs.length, 48);
    assert.deepStrictEqual(ours, theirs);
    assert.notDeepStrictEqual(ours, new Array(48).fill(0));
  });

  it('reads and writes each memory class, and marks what lies past its end unreadable', async () => {
    await launchStopped(dc, log, { program: example('calls') });
    for (const [reference, size] of [['X:0x0010', 0x10000], ['D:0x30', 0x100], ['I:0x90', 0x100]]) {
      const data = Buffer.from([0xA5, 0x5A, 0x3C]).toString('base64');
      const written = await dc.customRequest('writeMemory', { memoryReference: reference, data });
      assert.strictEqual(written.body.bytesWritten, 3);
      const read = await dc.customRequest('readMemory', { memoryReference: reference, count: 3 });
      assert.deepStrictEqual([...Buffer.from(read.body.data, 'base64')], [0xA5, 0x5A, 0x3C], reference);
      const edge = await dc.customRequest('readMemory', { memoryReference: reference, offset: size - 2 - parseInt(reference.slice(2), 16), count: 4 });
      assert.strictEqual(Buffer.from(edge.body.data, 'base64').length, 2, reference);
      assert.strictEqual(edge.body.unreadableBytes, 2, reference);
    }
    const code = await dc.customRequest('readMemory', { memoryReference: 'C:0x0000', count: 3 });
    assert.strictEqual(Buffer.from(code.body.data, 'base64')[0], 0x02, 'the reset vector is an LJMP');
  });

  it('evaluate and setVariable agree, on registers and on memory', async () => {
    await launchStopped(dc, log, { program: example('calls') });
    const frame = (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0];
    const scopes = (await dc.scopesRequest({ frameId: frame.id })).body.scopes;
    const registers = scopes.find((s) => s.name === 'Registers');
    assert.ok(registers);
    assert.ok(scopes.length > 1, 'the peripheral panels are scopes too');
    const set = await dc.setVariableRequest({ variablesReference: registers.variablesReference, name: 'A', value: '0x5A' });
    assert.match(set.body.value, /5A/i);
    const a = await dc.evaluateRequest({ expression: 'A', context: 'hover' });
    assert.strictEqual(a.body.result, set.body.value);
    const variables = (await dc.variablesRequest({ variablesReference: registers.variablesReference })).body.variables;
    assert.strictEqual(variables.find((v) => v.name === 'A').value, set.body.value);
    // The accumulator is the SFR at 0xE0.
    const acc = await dc.evaluateRequest({ expression: 'D:0xE0', context: 'watch' });
    assert.strictEqual(parseInt(acc.body.result, 16), 0x5A);

    await assert.rejects(dc.setVariableRequest({ variablesReference: registers.variablesReference, name: 'A', value: '0x100' }),
      /bad value/);
    await assert.rejects(dc.evaluateRequest({ expression: 'no_such_label' }));
  });

  it('shows a peripheral panel\'s registers as a scope', async () => {
    await launchStopped(dc, log, { program: example('calls') });
    await dc.setVariableRequest({ variablesReference: 1, name: 'A', value: '0x00' });
    await dc.customRequest('writeMemory', { memoryReference: 'D:0x90', data: Buffer.from([0x5A]).toString('base64') });
    const scopes = (await dc.scopesRequest({ frameId: 1 })).body.scopes;
    const ports = scopes.find((s) => /port/i.test(s.name));
    assert.ok(ports, 'a ports panel: ' + scopes.map((s) => s.name).join(', '));
    const variables = (await dc.variablesRequest({ variablesReference: ports.variablesReference })).body.variables;
    assert.ok(variables.length > 0);
    assert.ok(variables.some((v) => /5A/i.test(v.value)), 'P1 shows 0x5A: ' + JSON.stringify(variables));
  });

  it('verifies ten breakpoints of eleven, the eleventh with a message', async () => {
    await launchStopped(dc, log, { program: example('calls') });
    const breakpoints = [];
    for (let i = 0; i < 11; i++) breakpoints.push({ instructionReference: hex(0x100 + i * 4) });
    const reply = (await dc.customRequest('setInstructionBreakpoints', { breakpoints })).body.breakpoints;
    assert.strictEqual(reply.length, 11);
    assert.strictEqual(reply.filter((b) => b.verified).length, 10);
    assert.strictEqual(reply[10].verified, false);
    assert.match(reply[10].message, /10 breakpoints/);
    // Removing one makes room: the same eleven then fit with one gone.
    const fewer = (await dc.customRequest('setInstructionBreakpoints', { breakpoints: breakpoints.slice(1) })).body.breakpoints;
    assert.strictEqual(fewer.filter((b) => b.verified).length, 10);
    // Kept breakpoints keep their ids.
    assert.strictEqual(fewer[0].id, reply[1].id);
  });

  it('refuses bad hit conditions and unknown functions without touching the others', async () => {
    await launchStopped(dc, log, { program: example('calls') });
    const reply = (await dc.setFunctionBreakpointsRequest({ breakpoints: [
      { name: 'main' }, { name: 'no_such_function' }, { name: 'count_calls', hitCondition: 'x > 2' },
    ] })).body.breakpoints;
    assert.deepStrictEqual(reply.map((b) => b.verified), [true, false, false]);
  });

  it('disconnect ends the driver cleanly and writes its option text back', async () => {
    await launchStopped(dc, log, { program: example('calls'), baud: 57600 });
    await dc.disconnectRequest({});
    const exited = await log.next('exited');
    assert.strictEqual(exited.body.exitCode, 0);
    assert.match(log.outputText(), /driver settings written back: -S\d+ -B57600/);
    dc = null;
  });
});
