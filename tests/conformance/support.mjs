// A private kavlo-backend for one conformance script: its own database cloned from the
// run's migrated template, its own port and data folder; stopped and dropped afterwards.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createHmac, createPrivateKey, randomUUID, sign } from 'node:crypto';

function pgEnv() {
  const file = process.env.KAVLO_PG_ENV;
  if (!file) throw new Error('KAVLO_PG_ENV is not set: run through ctest');
  const env = {};
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    const eq = line.indexOf('=');
    if (eq > 0) env[line.slice(0, eq)] = line.slice(eq + 1).trim();
  }
  return env;
}

function psql(pg, db, sql) {
  const bin = execFileSync('bash', ['-c', 'ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1']).toString().trim();
  return execFileSync(`${bin}/psql`, ['-X', '-q', '-A', '-t', '-v', 'ON_ERROR_STOP=1', '-h', pg.KAVLO_PG_HOST,
    '-p', pg.KAVLO_PG_PORT, '-U', pg.KAVLO_PG_USER, '-d', db, '-c', sql]).toString();
}

export const jwtSecret = 'super-secret-jwt-token-with-at-least-32-characters-long';

// The key system the scripts run in: KAVLO_CONFORMANCE_KEYS=new for publishable and secret keys
// with ES256 tokens, else the legacy anon and service_role keys with HS256 tokens.
export const newKeys = process.env.KAVLO_CONFORMANCE_KEYS === 'new';

const b64 = (o) => Buffer.from(typeof o === 'string' ? o : JSON.stringify(o)).toString('base64url');

// A token as the backend's auth service would sign it (or, with `key`, as another would).
export function signWith(claims, { secret = jwtSecret, jwk = null } = {}) {
  if (!jwk) {
    const input = `${b64({ alg: 'HS256', typ: 'JWT' })}.${b64(claims)}`;
    return `${input}.${createHmac('sha256', secret).update(input).digest('base64url')}`;
  }
  const input = `${b64({ alg: 'ES256', kid: jwk.kid, typ: 'JWT' })}.${b64(claims)}`;
  const key = createPrivateKey({ key: jwk, format: 'jwk' });
  return `${input}.${sign('sha256', Buffer.from(input), { key, dsaEncoding: 'ieee-p1363' }).toString('base64url')}`;
}

// Starts a backend; extraArgs go to kavlo-backend as they are.
export async function startBackend(extraArgs = []) {
  const pg = pgEnv();
  const db = 't_' + randomUUID().replaceAll('-', '').slice(0, 16);
  psql(pg, 'postgres', `create database ${db} template ${pg.KAVLO_PG_TEMPLATE} owner postgres`);
  const data = mkdtempSync(join(tmpdir(), 'kavlo-conf-'));
  const dbUrl = `postgresql://${pg.KAVLO_PG_USER}@${pg.KAVLO_PG_HOST}:${pg.KAVLO_PG_PORT}/${db}`;
  const proc = spawn(process.env.KAVLO_BACKEND_BIN,
    ['--port', '0', '--db', dbUrl, '--data', data, '--jwt-secret', jwtSecret,
      '--api-keys', newKeys ? 'new' : 'legacy',
      // all clients share the loopback address: no auth limits unless a test names them
      '--rate-limit-auth', '0', '--rate-limit-mail', '0', '--rate-limit-mail-client', '0', ...extraArgs],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let log = '';
  proc.stderr.on('data', (d) => { log += d; });
  const info = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('kavlo-backend did not start:\n' + out + log)), 60000);
    proc.on('exit', (code) => { clearTimeout(timer); reject(new Error(`kavlo-backend exited ${code}:\n${out}${log}`)); });
    proc.stdout.on('data', (d) => {
      out += d;
      const port = out.match(/listening on http:\/\/[^:\s]+:(\d+)/);
      const anon = out.match(/(?:anon|publishable) key: (\S+)/);
      const service = out.match(/(?:service_role|secret) key: (\S+)/);
      if (port && anon && service) {
        clearTimeout(timer);
        resolve({ port: Number(port[1]), anonKey: anon[1], serviceKey: service[1] });
      }
    });
  });
  proc.removeAllListeners('exit');
  const url = `http://127.0.0.1:${info.port}`;
  const jwk = newKeys ? JSON.parse(readFileSync(join(data, 'api-keys.json'), 'utf8')).signing_key : null;
  return {
    ...info, url, db, dataDir: data, proc,
    // A token the backend's own key signs, in the key system it runs.
    signToken: (claims) => signWith(claims, { jwk }),
    // The service's own headers: a secret key is no token and goes as apikey only.
    serviceHeaders: () => (newKeys ? { apikey: info.serviceKey }
      : { apikey: info.serviceKey, Authorization: `Bearer ${info.serviceKey}` }),
    log: () => out + log,
    sql: (q) => psql(pg, db, q),
    async stop() {
      if (proc.exitCode === null) {
        const done = new Promise((r) => proc.once('exit', r));
        proc.kill('SIGTERM');
        await done;
      }
      try { psql(pg, 'postgres', `drop database if exists ${db} with (force)`); } catch { /* already gone */ }
      rmSync(data, { recursive: true, force: true });
    },
  };
}
