// A company's live changes as the official client hears them: Broadcast from the database on the
// private channel "company:<id>", which the row rules of realtime.messages let only the company's
// members and the console's administrators join; nobody may send on it.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { createHmac, randomUUID } from 'node:crypto';
import WebSocket from 'ws';
import { createClient } from '@supabase/supabase-js';
import { startBackend, jwtSecret } from './support.mjs';

const companyA = randomUUID();
const companyB = randomUUID();
const ownerA = randomUUID();
const staffA = randomUUID();
const ownerB = randomUUID();
const admin = randomUUID();
let backend;
const open = [];

function b64url(obj) {
  return Buffer.from(JSON.stringify(obj)).toString('base64url');
}

function userToken(sub, lifetime = 3600) {
  const now = Math.floor(Date.now() / 1000);
  return backend.signToken({ sub, role: 'authenticated', aud: 'authenticated', iat: now, exp: now + lifetime });
}

// token null: the anon key alone.
async function clientAs(token) {
  const holder = { token };
  const client = createClient(backend.url, backend.anonKey, {
    ...(token ? { accessToken: async () => holder.token } : {}),
    realtime: { transport: WebSocket },
  });
  open.push(client);
  if (token) await client.realtime.setAuth(token);
  return { client, holder };
}

afterEach(async () => {
  const clients = open.splice(0);
  await Promise.allSettled(clients.map((c) => c.removeAllChannels()));
  for (const c of clients) c.realtime.disconnect();
});

function waitFor(list, pred, what, ms = 20000) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const tick = () => {
      const hit = list.find(pred);
      if (hit) return resolve(hit);
      if (Date.now() - started > ms) return reject(new Error(`no ${what}; got ${JSON.stringify(list)}`));
      setTimeout(tick, 20);
    };
    tick();
  });
}

// The status the join ends in, and the error's text.
function joinOutcome(channel) {
  return new Promise((resolve) => {
    channel.subscribe((status, err) => {
      if (status === 'SUBSCRIBED' || status === 'CHANNEL_ERROR' || status === 'TIMED_OUT')
        resolve({ status, message: err?.message ?? '' });
    });
  });
}

// The store's channel: every message of the company's topic.
function companyChannel(client, company, heard, broadcast = {}) {
  const ch = client.channel(`company:${company}`, { config: { private: true, broadcast } });
  ch.on('broadcast', { event: '*' }, (m) => heard.push(m));
  return ch;
}

before(async () => {
  backend = await startBackend();
  const user = (id, email, companyId, role) =>
    `('${id}', '${email}', '', now(), '${JSON.stringify(companyId ? { company_id: companyId, role } : {})}', '{}')`;
  backend.sql(`
    insert into public.companies (id, name, active) values ('${companyA}', 'Rent Drini', true),
                                                           ('${companyB}', 'Auto Valbona', true);
    insert into auth.users (id, email, encrypted_password, email_confirmed_at, raw_app_meta_data, raw_user_meta_data)
    values ${[user(ownerA, 'owner@drini.example', companyA, 'owner'), user(staffA, 'staff@drini.example', companyA, 'staff'),
    user(ownerB, 'owner@valbona.example', companyB, 'owner'), user(admin, 'admin@operator.example', null, '')].join(',\n')};
    insert into public.admins (user_id) values ('${admin}');`);
});

after(async () => {
  await backend?.stop();
});

test('only the company\'s member and an administrator hear its inserts, updates and deletes, in order', async () => {
  const heard = { member: [], admin: [], otherOnOwn: [] };
  const member = companyChannel((await clientAs(userToken(ownerA))).client, companyA, heard.member);
  const overseer = companyChannel((await clientAs(userToken(admin))).client, companyA, heard.admin);
  const other = companyChannel((await clientAs(userToken(ownerB))).client, companyA, []);
  const otherOnOwn = companyChannel((await clientAs(userToken(ownerB))).client, companyB, heard.otherOnOwn);
  const anon = companyChannel((await clientAs(null)).client, companyA, []);
  const nowhere = companyChannel((await clientAs(userToken(ownerB))).client, randomUUID(), []);
  assert.deepEqual((await joinOutcome(member)).status, 'SUBSCRIBED');
  assert.deepEqual((await joinOutcome(overseer)).status, 'SUBSCRIBED');
  assert.deepEqual((await joinOutcome(otherOnOwn)).status, 'SUBSCRIBED');
  const refused = [await joinOutcome(other), await joinOutcome(anon), await joinOutcome(nowhere)];
  // The same refusal for a company that exists and one that does not.
  for (const r of refused) {
    assert.equal(r.status, 'CHANNEL_ERROR');
    assert.match(r.message, /^Unauthorized: You do not have permissions to read from this Channel topic: company:[0-9a-f-]{36}$/);
  }

  const { client: writer } = await clientAs(userToken(staffA));
  const ins = await writer.from('cars').insert({ company_id: companyA, plate: 'PR 100 AA', km: 10 }).select().single();
  assert.equal(ins.error, null);
  const id = ins.data.id;
  assert.equal((await writer.from('cars').update({ km: 2500 }).eq('id', id)).error, null);
  assert.equal((await writer.from('cars').delete().eq('id', id)).error, null);
  // B's own change comes after A's: once B heard it, A's have had their chance.
  backend.sql(`insert into public.cars (company_id, plate) values ('${companyB}', 'PR 200 BB')`);

  for (const list of [heard.member, heard.admin]) {
    await waitFor(list, (m) => m.event === 'DELETE', 'delete');
    const mine = list.filter((m) => m.payload.table === 'cars');
    assert.deepEqual(mine.map((m) => m.event), ['INSERT', 'UPDATE', 'DELETE']);
    for (const m of mine) {
      assert.equal(m.type, 'broadcast');
      // The table, the operation and the ids; nothing of the row but the message's own id.
      assert.deepEqual(Object.keys(m.payload).sort(), ['id', 'ids', 'op', 'table']);
      assert.deepEqual(m.payload.ids, [id]);
      assert.equal(m.payload.op, m.event);
      assert.match(m.meta.id, /^[0-9a-f-]{36}$/);
    }
  }
  await waitFor(heard.otherOnOwn, (m) => m.payload.table === 'cars', 'B\'s own change');
  assert.ok(heard.otherOnOwn.every((m) => !m.payload.ids?.includes(id)), JSON.stringify(heard.otherOnOwn));
});

test('a statement over 1 000 rows says the whole table changed, in one message', async () => {
  const heard = [];
  const ch = companyChannel((await clientAs(userToken(ownerA))).client, companyA, heard);
  assert.equal((await joinOutcome(ch)).status, 'SUBSCRIBED');
  backend.sql(`insert into public.cars (company_id, plate)
               select '${companyA}', 'BULK ' || n from generate_series(1, 1500) n`);
  await waitFor(heard, (m) => m.payload.whole === true, 'a whole-table message');
  await new Promise((r) => setTimeout(r, 300));
  const cars = heard.filter((m) => m.payload.table === 'cars');
  assert.equal(cars.length, 1);
  assert.deepEqual({ ...cars[0].payload, id: undefined }, { table: 'cars', op: 'INSERT', whole: true, id: undefined });
});

test('a client\'s own send on the topic is refused and reaches nobody', async () => {
  const heard = [];
  const listener = companyChannel((await clientAs(userToken(admin))).client, companyA, heard);
  const sender = companyChannel((await clientAs(userToken(ownerA))).client, companyA, [], { ack: true });
  assert.equal((await joinOutcome(listener)).status, 'SUBSCRIBED');
  assert.equal((await joinOutcome(sender)).status, 'SUBSCRIBED');
  const sent = await sender.send({ type: 'broadcast', event: 'DELETE', payload: { table: 'cars', op: 'DELETE', ids: [randomUUID()] } },
    { timeout: 3000 });
  assert.notEqual(sent, 'ok');
  backend.sql(`insert into public.expenses (company_id, car_id, date, amount)
               select '${companyA}', id, current_date, 1 from public.cars where company_id = '${companyA}' limit 1`);
  await waitFor(heard, (m) => m.payload.table === 'expenses', 'the next real change');
  assert.ok(!heard.some((m) => m.payload.table === 'cars'), JSON.stringify(heard));
});

test('a refreshed token is asked again: an expired one, or one of another company, closes the channel', async () => {
  for (const [replacement, reason] of [
    [userToken(ownerA, -5), /^Token has expired \d+ seconds ago$/],
    [userToken(ownerB), /^You do not have permissions to read from this Channel topic: company:/],
  ]) {
    const { client } = await clientAs(userToken(ownerA));
    const system = [];
    const ch = companyChannel(client, companyA, []);
    ch.on('system', {}, (p) => system.push(p));
    assert.equal((await joinOutcome(ch)).status, 'SUBSCRIBED');
    await client.realtime.setAuth(replacement);
    const closing = await waitFor(system, (p) => p.status === 'error', 'system error');
    assert.equal(closing.extension, 'system');
    assert.match(closing.message, reason);
    await waitFor([ch], (c) => c.state === 'closed', 'closed channel');
    await client.removeAllChannels();
  }
});
