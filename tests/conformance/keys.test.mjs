// The project's keys and tokens as the hosted service has them, in the key system the run uses:
// what a signed-in session's token is and what verifies it, what the gateway does with a key in
// the Authorization header, and the callers both functions refuse.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createPublicKey, generateKeyPairSync, randomUUID, verify } from 'node:crypto';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { newKeys, signWith, startBackend } from './support.mjs';

const company = 'c0000000-0000-4000-8000-0000000000a1';
const owner = 'a0000000-0000-4000-8000-0000000000a1';
const email = 'owner@alfa.example';
const password = 'Sekret-123';
let be;

before(async () => {
  be = await startBackend();
  be.sql(`
    insert into public.companies (id, name) values ('${company}', 'Alfa Rent');
    insert into auth.users (id, email, encrypted_password, email_confirmed_at, raw_app_meta_data)
    values ('${owner}', '${email}', extensions.crypt('${password}', extensions.gen_salt('bf', 4)), now(),
            '{"company_id": "${company}", "role": "owner"}');`);
});

after(async () => { await be?.stop(); });

function client() {
  return createClient(be.url, be.anonKey, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: WebSocket },
  });
}

const part = (token, n) => JSON.parse(Buffer.from(token.split('.')[n], 'base64url').toString());

test('the keys have the shapes of the key system', () => {
  if (newKeys) {
    assert.match(be.anonKey, /^sb_publishable_[A-Za-z0-9_-]{22}_[A-Za-z0-9_-]{8}$/);
    assert.match(be.serviceKey, /^sb_secret_[A-Za-z0-9_-]{22}_[A-Za-z0-9_-]{8}$/);
  } else {
    assert.equal(part(be.anonKey, 1).role, 'anon');
    assert.equal(part(be.serviceKey, 1).role, 'service_role');
  }
});

test('a session token verifies with the published keys', async () => {
  const { data, error } = await client().auth.signInWithPassword({ email, password });
  assert.equal(error, null);
  const token = data.session.access_token;
  const jwks = await (await fetch(`${be.url}/auth/v1/.well-known/jwks.json`)).json();
  const claims = part(token, 1);
  assert.equal(claims.sub, owner);
  assert.equal(claims.role, 'authenticated');
  assert.equal(claims.iss, `${be.url}/auth/v1`);
  if (!newKeys) {
    assert.equal(part(token, 0).alg, 'HS256');
    assert.deepEqual(jwks.keys, []);
    return;
  }
  const header = part(token, 0);
  assert.equal(header.alg, 'ES256');
  assert.equal(jwks.keys.length, 1);
  const [jwk] = jwks.keys;
  assert.deepEqual({ kid: jwk.kid, kty: jwk.kty, crv: jwk.crv, alg: jwk.alg, use: jwk.use, ops: jwk.key_ops },
    { kid: header.kid, kty: 'EC', crv: 'P-256', alg: 'ES256', use: 'sig', ops: ['verify'] });
  assert.equal(jwk.d, undefined, 'no private part is published');
  const [h, p, s] = token.split('.');
  assert.ok(verify('sha256', Buffer.from(`${h}.${p}`), {
    key: createPublicKey({ key: jwk, format: 'jwk' }), dsaEncoding: 'ieee-p1363',
  }, Buffer.from(s, 'base64url')));
});

test('a key in the Authorization header counts only as a copy of the apikey header', async () => {
  const read = (headers) => fetch(`${be.url}/rest/v1/companies?select=id`, { headers });
  const cases = [
    ['the public key in both headers', { apikey: be.anonKey, Authorization: `Bearer ${be.anonKey}` }, 200, 0],
    ['the service key in both headers', { apikey: be.serviceKey, Authorization: `Bearer ${be.serviceKey}` }, 200, 1],
    ['the service key as apikey only', { apikey: be.serviceKey }, 200, 1],
  ];
  if (newKeys) {
    cases.push(['the secret key beside the publishable one',
      { apikey: be.anonKey, Authorization: `Bearer ${be.serviceKey}` }, 401, null]);
  }
  for (const [name, headers, status, rows] of cases) {
    const r = await read(headers);
    assert.equal(r.status, status, name);
    const body = await r.json();
    if (rows !== null) assert.equal(body.length, rows, name);
    else assert.equal(typeof body.message, 'string', name);
  }
});

test('both functions answer 401 with a JSON body to callers they cannot verify', async () => {
  const now = Math.floor(Date.now() / 1000);
  const claims = (sub, exp) => ({ sub, role: 'authenticated', aud: 'authenticated', iat: now - 7200, exp });
  const { privateKey } = generateKeyPairSync('ec', { namedCurve: 'P-256' });
  const stranger = { ...privateKey.export({ format: 'jwk' }), kid: randomUUID() };
  const cases = [
    ['the service key in Authorization', be.anonKey, be.serviceKey],
    ['the service key alone', be.serviceKey, be.serviceKey],
    ['a token signed by another key', be.anonKey,
      newKeys ? signWith(claims(owner, now + 3600), { jwk: stranger })
        : signWith(claims(owner, now + 3600), { secret: 'another-secret-of-at-least-32-characters!' })],
    ['an expired token', be.anonKey, be.signToken(claims(owner, now - 60))],
    ['the token of a deleted account', be.anonKey, be.signToken(claims(randomUUID(), now + 3600))],
  ];
  for (const fn of ['admin-users', 'scan-document']) {
    for (const [name, apikey, bearer] of cases) {
      const r = await fetch(`${be.url}/functions/v1/${fn}`, {
        method: 'POST',
        headers: { apikey, Authorization: `Bearer ${bearer}`, 'Content-Type': 'application/json' },
        body: JSON.stringify({ action: 'delete_self', password, image: 'AAAA', mime: 'image/png' }),
      });
      assert.equal(r.status, 401, `${fn}: ${name}`);
      const body = await r.json();
      assert.equal(typeof (body.error ?? body.message), 'string', `${fn}: ${name}`);
    }
  }
  assert.equal(be.sql(`select count(*) from auth.users where id = '${owner}'`).trim(), '1');
});
