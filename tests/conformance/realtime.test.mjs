// Row-change notifications as the official client receives them: the store's channel (four
// tables filtered by company, plus unfiltered deletes), writes made by a second client.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import WebSocket from 'ws';
import { createClient } from '@supabase/supabase-js';
import { startBackend } from './support.mjs';

const company = randomUUID();
const owner = randomUUID();
const staff = randomUUID();
const loner = randomUUID();
const otherCompany = randomUUID();
const otherOwner = randomUUID();
const writers = [randomUUID(), randomUUID(), randomUUID(), randomUUID()]; // two per company
let backend;
// Clients of the running test: closed after it, passed or failed, so that no socket keeps the
// process alive.
const open = [];

function userToken(sub, lifetime = 3600, be = backend) {
  const now = Math.floor(Date.now() / 1000);
  return be.signToken({ sub, role: 'authenticated', aud: 'authenticated', iat: now, exp: now + lifetime });
}

// The client hands its first token to realtime asynchronously: set it before joining.
async function clientAs(token, be = backend) {
  const holder = { token };
  const client = createClient(be.url, be.anonKey, {
    accessToken: async () => holder.token,
    realtime: { transport: WebSocket },
  });
  open.push(client);
  await client.realtime.setAuth(token);
  return { client, holder };
}

async function closeClients() {
  const clients = open.splice(0);
  await Promise.allSettled(clients.map((c) => c.removeAllChannels()));
  for (const c of clients) c.realtime.disconnect();
}

afterEach(closeClients);

// Resolves with the first value pred accepts from the list, as the list grows.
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

function subscribed(channel) {
  return new Promise((resolve, reject) => {
    channel.subscribe((status, err) => {
      if (status === 'SUBSCRIBED') resolve();
      else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') reject(err ?? new Error(status));
    });
  });
}

// The store's channel: every kind of change of four tables filtered by company, and deletes
// of each table without a filter.
function storeChannel(client, name, events, companyId = company) {
  const ch = client.channel(name);
  for (const table of ['cars', 'rentals', 'expenses', 'company_settings']) {
    ch.on('postgres_changes', { event: '*', schema: 'public', table, filter: `company_id=eq.${companyId}` },
      (p) => events.push({ via: 'filtered', ...p }));
  }
  for (const table of ['cars', 'rentals', 'expenses', 'company_settings']) {
    ch.on('postgres_changes', { event: 'DELETE', schema: 'public', table },
      (p) => events.push({ via: 'deletes', ...p }));
  }
  return ch;
}

function seed(be) {
  const user = (id, email, companyId, role, name) =>
    `('${id}', '${email}', '', now(), '${JSON.stringify(companyId ? { company_id: companyId, role } : {})}', ` +
    `'{"full_name": "${name}"}')`;
  be.sql(`
    insert into public.companies (id, name, active) values ('${company}', 'Rent Drini', true),
                                                           ('${otherCompany}', 'Auto Valbona', true);
    insert into auth.users (id, email, encrypted_password, email_confirmed_at, raw_app_meta_data, raw_user_meta_data)
    values ${[
    user(owner, 'owner@drini.example', company, 'owner', 'Arta'),
    user(staff, 'staff@drini.example', company, 'staff', 'Dritan'),
    user(loner, 'loner@nowhere.example', null, '', 'Vetëm'),
    user(otherOwner, 'owner@valbona.example', otherCompany, 'owner', 'Blerina'),
    ...writers.map((w, n) => user(w, `writer${n}@example.com`, n % 2 ? otherCompany : company, 'staff', `Shkrues ${n}`)),
  ].join(',\n')};`);
}

before(async () => {
  backend = await startBackend();
  seed(backend);
});

after(async () => {
  await backend?.stop();
});

test('insert, update and delete by another client arrive in order with the fields the client reads', async () => {
  const { client: sub } = await clientAs(userToken(owner));
  const { client: writer } = await clientAs(userToken(staff));
  const events = [];
  const ch = storeChannel(sub, `kavlo-${company}`, events);
  await subscribed(ch);

  const ins = await writer.from('cars').insert({ company_id: company, plate: 'AA 100 BB', km: 10 }).select().single();
  assert.equal(ins.error, null);
  const id = ins.data.id;
  const upd = await writer.from('cars').update({ km: 2500 }).eq('id', id);
  assert.equal(upd.error, null);
  const del = await writer.from('cars').delete().eq('id', id);
  assert.equal(del.error, null);

  await waitFor(events, (e) => e.eventType === 'DELETE', 'delete');
  assert.deepEqual(events.map((e) => `${e.via} ${e.eventType}`),
    ['filtered INSERT', 'filtered UPDATE', 'deletes DELETE']);
  const [i, u, d] = events;
  for (const e of events) {
    assert.equal(e.schema, 'public');
    assert.equal(e.table, 'cars');
    assert.match(e.commit_timestamp, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.deepEqual(e.errors, null);
  }
  assert.equal(i.new.id, id);
  assert.equal(i.new.plate, 'AA 100 BB');
  assert.equal(i.new.company_id, company);
  assert.deepEqual(i.old, {});
  assert.equal(u.new.km, 2500);
  assert.deepEqual(u.old, { id });
  assert.deepEqual(d.new, {});
  assert.deepEqual(d.old, { id });
  await sub.removeAllChannels();
  await writer.removeAllChannels();
});

// Changes committed together reach the server together: by the time it offers the first, the
// table already holds the last state (or nothing). Each must still arrive, with its own row.
const oneTransaction = [
  {
    name: 'insert, update and delete',
    sql: (id) => `insert into public.cars (id, company_id, plate, km) values ('${id}', '${company}', 'TX 1', 10);
      update public.cars set km = 2500 where id = '${id}';
      delete from public.cars where id = '${id}';`,
    expected: [['filtered INSERT', 10, 'TX 1'], ['filtered UPDATE', 2500, 'TX 1'], ['deletes DELETE']],
  },
  {
    name: 'two updates',
    sql: (id) => `insert into public.cars (id, company_id, plate, km) values ('${id}', '${company}', 'TX 2', 10);
      update public.cars set km = 20 where id = '${id}';
      update public.cars set km = 30, plate = 'TX 2B' where id = '${id}';`,
    expected: [['filtered INSERT', 10, 'TX 2'], ['filtered UPDATE', 20, 'TX 2'], ['filtered UPDATE', 30, 'TX 2B']],
  },
];

for (const { name, sql, expected } of oneTransaction) {
  test(`${name} in one transaction arrive in order, each with the row as that change left it`, async () => {
    const { client: sub } = await clientAs(userToken(owner));
    const events = [];
    const ch = storeChannel(sub, `kavlo-${company}`, events);
    await subscribed(ch);

    const id = randomUUID();
    backend.sql(`begin; ${sql(id)} commit;`);
    const mine = () => events.filter((e) => (e.new?.id ?? e.old?.id) === id);
    await waitFor(events, () => mine().length >= expected.length, `${expected.length} events of ${name}`);
    const got = mine();
    assert.deepEqual(got.map((e) => [`${e.via} ${e.eventType}`, e.new.km, e.new.plate].filter((v) => v !== undefined)),
      expected);
    for (const e of got)
      assert.deepEqual(e.old, e.eventType === 'INSERT' ? {} : { id });
    await sub.removeAllChannels();
  });
}

test('a channel that was left hears nothing more; a new one hears what follows', async () => {
  const { client: sub } = await clientAs(userToken(owner));
  const { client: writer } = await clientAs(userToken(staff));
  const first = [];
  const ch1 = storeChannel(sub, `kavlo-${company}`, first);
  await subscribed(ch1);
  await writer.from('expenses').select('id').limit(1); // warm the writer
  const car = await writer.from('cars').insert({ company_id: company, plate: 'LEAVE 1' }).select().single();
  await waitFor(first, (e) => e.new?.plate === 'LEAVE 1', 'first insert');

  assert.equal(await sub.removeChannel(ch1), 'ok');
  await writer.from('cars').update({ plate: 'LEAVE 2' }).eq('id', car.data.id);

  const second = [];
  const ch2 = storeChannel(sub, `kavlo-${company}`, second);
  await subscribed(ch2);
  await writer.from('cars').update({ plate: 'LEAVE 3' }).eq('id', car.data.id);
  await waitFor(second, (e) => e.new?.plate === 'LEAVE 3', 'update after rejoin');
  assert.deepEqual(first.map((e) => e.new?.plate), ['LEAVE 1']);
  assert.ok(!second.some((e) => e.new?.plate === 'LEAVE 2'), JSON.stringify(second));
  await sub.removeAllChannels();
});

test('a token refreshed on a joined channel takes effect; an expired one closes the channel', async () => {
  const { client: sub, holder } = await clientAs(userToken(loner));
  const { client: writer } = await clientAs(userToken(staff));
  const events = [];
  const system = [];
  const ch = storeChannel(sub, `kavlo-${company}`, events);
  ch.on('system', {}, (p) => system.push(p));
  await subscribed(ch);

  // Someone without a company hears nothing of this one; after the refresh the owner hears it.
  // Changes are offered to sockets in the order they joined: once the later one heard it, the
  // first one has had its chance.
  const probe = [];
  const probeChannel = storeChannel(writer, `probe-${company}`, probe);
  await subscribed(probeChannel);
  await writer.from('cars').insert({ company_id: company, plate: 'BEFORE' });
  await waitFor(probe, (e) => e.new?.plate === 'BEFORE', 'probe insert');
  holder.token = userToken(owner);
  await sub.realtime.setAuth(holder.token);
  // A join on the same socket is answered after the token push was handled.
  await subscribed(sub.channel('barrier'));
  await writer.from('cars').insert({ company_id: company, plate: 'AFTER' });
  await waitFor(events, (e) => e.new?.plate === 'AFTER', 'insert after refresh');
  assert.ok(!events.some((e) => e.new?.plate === 'BEFORE'), JSON.stringify(events));

  await sub.realtime.setAuth(userToken(owner, -5));
  const closing = await waitFor(system, (p) => p.status === 'error', 'system error');
  assert.equal(closing.extension, 'system');
  assert.match(closing.message, /^Token has expired \d+ seconds ago$/);
  await waitFor([ch], (c) => c.state === 'closed', 'closed channel');
  await sub.removeAllChannels();
  await writer.removeAllChannels();
});

test('a rental row larger than 8000 bytes is saved and its change delivered', async () => {
  const { client: sub } = await clientAs(userToken(owner));
  const { client: writer } = await clientAs(userToken(staff));
  const events = [];
  const ch = storeChannel(sub, `kavlo-${company}`, events);
  await subscribed(ch);

  const car = await writer.from('cars').insert({ company_id: company, plate: 'BIG 1' }).select().single();
  assert.equal(car.error, null);
  const files = Array.from({ length: 60 }, (_, n) =>
    ({ name: `dokument-${n}.pdf`, path: `companies/${company}/clients/${randomUUID()}/dokument-${n}.pdf` }));
  const marks = Array.from({ length: 40 }, (_, n) => ({ x: n / 40, y: 0.5, note: `gërvishtje ${n}` }));
  const inspection = { km: 1200, fuel: 0.75, photos: files.slice(0, 10).map((f) => f.path), marks };
  const rental = {
    company_id: company, car_id: car.data.id, contract_no: '2026/BIG',
    start_at: '2026-12-20T09:00:00Z', end_at: '2026-12-27T09:00:00Z',
    client: { name: 'Klient Me Shumë Skedarë', files }, checkout: inspection, checkin: { ...inspection, km: 1900 },
  };
  assert.ok(JSON.stringify(rental).length > 8000);
  const saved = await writer.from('rentals').insert(rental).select().single();
  assert.equal(saved.error, null);

  const got = await waitFor(events, (e) => e.table === 'rentals' && e.eventType === 'INSERT', 'rental insert');
  assert.equal(got.new.id, saved.data.id);
  assert.deepEqual(got.new.client, rental.client);
  assert.deepEqual(got.new.checkin.marks, marks);
  await sub.removeAllChannels();
});

// The fan-out takes each company's changes in batches, several companies at once. However the
// changes fall into batches, each subscriber hears every change of its company once, in the
// order they were committed, with the row as that change left it, and nothing of the other.
const groupings = [
  { name: 'one change a batch', args: ['--realtime-batch', '1'] },
  { name: 'large batches', args: ['--realtime-batch', '1000'] },
  { name: 'large batches after a pause', args: ['--realtime-batch', '1000', '--realtime-pause', '40'] },
  { name: 'small batches after a short pause', args: ['--realtime-batch', '3', '--realtime-pause', '5'] },
  { name: 'one worker for both companies', args: ['--realtime-workers', '1', '--realtime-batch', '2'] },
];

// Insert, update and delete of two cars at a time, interleaved; returns the changes as the
// subscriber should see them, in order.
async function writeSequences(client, companyId, tag, rounds) {
  const expected = [];
  const cars = () => client.from('cars');
  for (let n = 0; n < rounds; ++n) {
    const ids = [];
    for (const k of ['a', 'b']) {
      const plate = `${tag}-${n}${k}`;
      const ins = await cars().insert({ company_id: companyId, plate, km: 1 }).select('id').single();
      assert.equal(ins.error, null);
      ids.push(ins.data.id);
      expected.push(['filtered INSERT', ins.data.id, plate, 1]);
    }
    for (const [k, id] of ids.entries()) {
      const plate = `${tag}-${n}${'ab'[k]}-2`;
      assert.equal((await cars().update({ plate, km: 2 }).eq('id', id)).error, null);
      expected.push(['filtered UPDATE', id, plate, 2]);
    }
    for (const id of ids) {
      assert.equal((await cars().delete().eq('id', id)).error, null);
      expected.push(['deletes DELETE', id]);
    }
  }
  return expected;
}

const heard = (e) => (e.eventType === 'DELETE' ? [`${e.via} ${e.eventType}`, e.old.id]
  : [`${e.via} ${e.eventType}`, e.new.id, e.new.plate, e.new.km]);

for (const { name, args } of groupings) {
  test(`changes of two companies from several writers, ${name}: each once, in order, with its row`, async () => {
    const be = await startBackend(args);
    try {
      seed(be);
      const subscribers = [
        { user: owner, companyId: company }, { user: staff, companyId: company },
        { user: otherOwner, companyId: otherCompany },
      ];
      for (const s of subscribers) {
        s.events = [];
        const { client } = await clientAs(userToken(s.user, 3600, be), be);
        await subscribed(storeChannel(client, `kavlo-${s.companyId}`, s.events, s.companyId));
      }
      const writes = await Promise.all(writers.map(async (w, n) => {
        const companyId = n % 2 ? otherCompany : company;
        const { client } = await clientAs(userToken(w, 3600, be), be);
        return { companyId, expected: await writeSequences(client, companyId, `W${n}`, 6) };
      }));
      // A last change in each company: once it arrives, everything committed before it has.
      const { client: last } = await clientAs(userToken(writers[0], 3600, be), be);
      const { client: otherLast } = await clientAs(userToken(writers[1], 3600, be), be);
      for (const [client, companyId] of [[last, company], [otherLast, otherCompany]])
        assert.equal((await client.from('cars').insert({ company_id: companyId, plate: 'END' })).error, null);

      for (const s of subscribers) {
        await waitFor(s.events, (e) => e.new?.plate === 'END', `last change of ${s.companyId}`);
        const got = s.events.filter((e) => e.new?.plate !== 'END').map(heard);
        for (const [n, { companyId, expected }] of writes.entries()) {
          const ids = new Set(expected.map((e) => e[1]));
          const mine = got.filter((e) => ids.has(e[1]));
          assert.deepEqual(mine, companyId === s.companyId ? expected : [], `writer ${n} as heard by ${s.user}`);
        }
        assert.equal(got.length, writes.filter((w) => w.companyId === s.companyId)
          .reduce((sum, w) => sum + w.expected.length, 0), 'only the writers\' changes');
      }
    } finally {
      await closeClients();
      await be.stop();
    }
  });
}
