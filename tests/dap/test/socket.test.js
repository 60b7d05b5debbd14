// dbg51 on a socket against what a web page or a client without the token sends: the
// connection is closed before anything runs, and a launch that names a program to run is
// refused unless dbg51 was told to allow it. Each case runs the real dbg51 and names, as
// sim51, a script that leaves a file behind when it runs.
'use strict';

const assert = require('assert');
const cp = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { dbg51, example } = require('./support');

const sim51 = process.env.T51_SIM51 || path.join(path.dirname(dbg51), '..', '..', 'sim', 'monitor', 'sim51');

function frame(message) {
  const text = JSON.stringify(message);
  return `Content-Length: ${Buffer.byteLength(text)}\r\n\r\n${text}`;
}

// Starts dbg51 on the transport; resolves with { child, connect, token, exit } once it
// listens. The token comes from the environment, as an editor that starts dbg51 gives it.
function serve(transport, dir, extra = []) {
  const token = 'b7e1c0d2a9f84e3c5d6a7b8c9d0e1f2a';
  const where = transport === 'tcp' ? ['--dap-port', '0'] : ['--dap-socket', path.join(dir, 'dap.sock')];
  const child = cp.spawn(dbg51, [...where, ...extra], {
    stdio: ['ignore', 'ignore', 'pipe'], env: Object.assign({}, process.env, { T51_DAP_TOKEN: token }),
  });
  const exit = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return new Promise((resolve, reject) => {
    let text = '';
    child.stderr.on('data', (d) => {
      text += d.toString();
      const m = /listening on (127\.0\.0\.1:(\d+)|\/\S+)/.exec(text);
      if (!m) return;
      const connect = () => (m[2] ? net.connect(parseInt(m[2], 10), '127.0.0.1') : net.connect(m[1]));
      resolve({ child, connect, token, exit, stderr: () => text });
    });
    child.on('exit', () => reject(new Error('dbg51 ended: ' + text)));
  });
}

// Writes the bytes and collects what comes back until dbg51 closes the connection.
function exchange(socket, bytes) {
  return new Promise((resolve, reject) => {
    let received = '';
    socket.on('data', (d) => { received += d.toString(); });
    socket.on('error', () => {}); // a reset after the close is the same end
    const timer = setTimeout(() => reject(new Error('the connection stayed open: ' + received)), 20000);
    socket.on('close', () => {
      clearTimeout(timer);
      resolve(received);
    });
    socket.on('connect', () => socket.write(bytes));
  });
}

function responses(text) {
  const found = [];
  for (const m of text.matchAll(/Content-Length: (\d+)\r\n\r\n/g)) {
    const start = m.index + m[0].length;
    const message = JSON.parse(text.slice(start, start + parseInt(m[1], 10)));
    if (message.type === 'response') found.push(`${message.request_seq} ${message.success ? 'ok' : 'refused'}`);
  }
  return found;
}

describe('a socket client', function () {
  let dir, script, marker;

  beforeEach(() => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 't51-dap-'));
    marker = path.join(dir, 'ran');
    script = path.join(dir, 'not-sim51');
    fs.writeFileSync(script, `#!/bin/sh\ntouch '${marker}'\n`, { mode: 0o755 });
  });

  afterEach(() => fs.rmSync(dir, { recursive: true, force: true }));

  const launchNaming = (tool) => ({ seq: 2, type: 'request', command: 'launch',
    arguments: { program: example('calls'), port: 'sim', stopOnEntry: true, sim51: tool } });
  const initialize = (token) => ({ seq: 1, type: 'request', command: 'initialize',
    arguments: token === undefined ? { adapterID: 'tether51' } : { adapterID: 'tether51', dbg51Token: token } });

  const cases = [
    // [what, the bytes given the token, the responses before the close]
    ['a browser POST carrying a launch', (token) => {
      const body = frame(initialize(token)) + frame(launchNaming(script));
      return 'POST / HTTP/1.1\r\nHost: 127.0.0.1:4711\r\nOrigin: http://example.com\r\n' +
        `Content-Type: text/plain;charset=UTF-8\r\nContent-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
    }, []],
    ['a DNS-rebinding Host', (token) => {
      const text = JSON.stringify(initialize(token));
      return `Host: rebound.example.com:4711\r\nContent-Length: ${Buffer.byteLength(text)}\r\n\r\n${text}` +
        frame(launchNaming(script));
    }, []],
    ['a launch without a token', () => frame(initialize(undefined)) + frame(launchNaming(script)), ['1 refused']],
    ['a launch with a wrong token', () => frame(initialize('0'.repeat(32))) + frame(launchNaming(script)), ['1 refused']],
    ['a launch naming sim51 without --dap-allow-tool-paths',
      (token) => frame(initialize(token)) + frame(launchNaming(script)), ['1 ok', '2 refused']],
  ];

  for (const transport of ['tcp', 'unix']) {
    for (const [what, bytes, expected] of cases) {
      it(`over ${transport}: ${what} is closed without acting`, async () => {
        const server = await serve(transport, dir);
        try {
          const received = await exchange(server.connect(), bytes(server.token));
          assert.deepStrictEqual(responses(received), expected);
          if (transport === 'tcp') {
            // Whoever connects first cannot end the service: the port takes the editor next.
            const good = await exchange(server.connect(), frame(initialize(server.token)) +
              frame({ seq: 2, type: 'request', command: 'disconnect', arguments: {} }));
            assert.deepStrictEqual(responses(good), ['1 ok', '2 ok']);
            assert.strictEqual(await server.exit, 0, server.stderr());
          } else {
            assert.strictEqual(await server.exit, 1, server.stderr());
          }
          assert.match(server.stderr(), /closed the connection/);
          assert.ok(!server.stderr().includes(server.token), 'the token is never logged');
          assert.ok(!fs.existsSync(marker), 'the named program ran');
        } finally {
          if (server.child.exitCode === null) server.child.kill();
        }
      });
    }

    it(`over ${transport}: with --dap-allow-tool-paths and the token, a launch may name sim51`, async () => {
      const server = await serve(transport, dir, ['--dap-allow-tool-paths']);
      try {
        const socket = server.connect();
        const received = exchange(socket, frame(initialize(server.token)) + frame(launchNaming(sim51)) +
          frame({ seq: 3, type: 'request', command: 'disconnect', arguments: {} }));
        // dbg51 ends after the disconnect, which closes the connection.
        assert.deepStrictEqual(responses(await received), ['1 ok', '2 ok', '3 ok']);
        assert.strictEqual(await server.exit, 0, server.stderr());
      } finally {
        if (server.child.exitCode === null) server.child.kill();
      }
    });
  }
});

describe('a socket adapter that cannot be made safe', function () {
  const cases = [
    // [arguments, T51_DAP_TOKEN or undefined, what standard error says]
    [['--dap-port', '0'], 'short', /T51_DAP_TOKEN must have at least 16 characters/],
    [['--sim', '--dap-allow-tool-paths'], undefined, /--dap-allow-tool-paths goes with --dap-port or --dap-socket/],
  ];
  for (const [args, token, message] of cases) {
    it(`refuses to start: ${args.join(' ')}${token ? ' with a short token' : ''}`, () => {
      const env = Object.assign({}, process.env);
      if (token) env.T51_DAP_TOKEN = token;
      const run = cp.spawnSync(dbg51, args, { env, encoding: 'utf8', timeout: 30000, input: '' });
      assert.strictEqual(run.status, 2, run.stderr);
      assert.match(run.stderr, message);
      assert.doesNotMatch(run.stderr, /listening/);
    });
  }
});
