// A mixed load on a running kavlo-backend: 10 companies, N clients of reads, writes, uploads
// and sign-ins for a while, 20 realtime subscribers and a probe that times a marker change
// every few seconds; then a 50 000-row insert drained to its subscriber, and the marker again
// beside 10 000 anonymous channels. Prints one JSON object.
//   node load_mixed.mjs URL ANON SERVICE BACKEND_PID SECONDS CLIENTS[,CLIENTS...]
import WebSocket from 'ws';
import { readFileSync } from 'node:fs';

const [url, anon, service, pidText, secondsText, clientsText] = process.argv.slice(2);
const seconds = Number(secondsText ?? 60);
const rounds = (clientsText ?? '50,200').split(',').map(Number);
const companies = 10;
const password = 'Ngarkese-2026';

const rssKiB = () => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pidText}/status`, 'utf8'))[1]);
const now = () => Number(process.hrtime.bigint()) / 1e6;
const pct = (xs, p) => {
  if (!xs.length) return null;
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};

async function call(method, path, { token = anon, body, headers = {}, raw } = {}) {
  const res = await fetch(url + path, {
    method,
    headers: { apikey: anon, Authorization: `Bearer ${token}`, ...(body !== undefined && !raw ? { 'Content-Type': 'application/json' } : {}), ...headers },
    body: raw ?? (body === undefined ? undefined : JSON.stringify(body)),
  });
  const text = await res.text();
  return { status: res.status, json: () => JSON.parse(text) };
}

// The world: one owner per company (the sign-up trigger makes the company), a car each.
const world = [];
const tag = Date.now().toString(36);
for (let i = 0; i < companies; ++i) {
  const email = `ngarkesa-${tag}-${i}@example.com`;
  const made = await call('POST', '/auth/v1/admin/users', {
    token: service, headers: { apikey: service },
    body: { email, password, email_confirm: true, user_metadata: { full_name: `Pronari ${i}`, company_name: `Ngarkesa ${i}` } },
  });
  if (made.status !== 200) throw new Error(`admin user: ${made.status}`);
  const session = (await call('POST', '/auth/v1/token?grant_type=password', { body: { email, password } })).json();
  const token = session.access_token;
  const company = (await call('GET', '/rest/v1/profiles?select=company_id', { token })).json()[0].company_id;
  const car = (await call('POST', '/rest/v1/cars?select=id', {
    token, headers: { Prefer: 'return=representation' }, body: { company_id: company, plate: `NG ${i}`, km: 0 },
  })).json()[0].id;
  world.push({ email, token, company, car });
}

// Realtime: Phoenix frames of serializer 2.0.0, on a company's private topic as the app joins it;
// each message names a table, an operation and the ids a statement changed.
function subscribe(token, company, onMessage) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(`${url.replace('http', 'ws')}/realtime/v1/websocket?apikey=${anon}&vsn=2.0.0`);
    let ref = 0;
    ws.on('open', () => {
      ws.send(JSON.stringify(['1', String(++ref), `realtime:company:${company}`, 'phx_join',
        { config: { private: true }, access_token: token }]));
      ws.beat = setInterval(() => ws.send(JSON.stringify([null, String(++ref), 'phoenix', 'heartbeat', {}])), 20000);
    });
    ws.on('message', (m) => {
      const [, , , event, payload] = JSON.parse(m);
      if (event === 'phx_reply' && payload.status === 'ok' && payload.response?.postgres_changes) resolve(ws);
      else if (event === 'phx_reply' && payload.status !== 'ok') reject(new Error(JSON.stringify(payload)));
      else if (event === 'broadcast') onMessage(payload.payload);
    });
    ws.on('error', reject);
    ws.on('close', () => clearInterval(ws.beat));
  });
}
const closeAll = (sockets) => sockets.forEach((s) => { clearInterval(s.beat); s.close(); });

// Probe: company 0's car gets a marker km; lag is the arrival of the message naming the car after
// the write was acknowledged (probes go one at a time). The message may arrive before the
// write's answer does: that counts as no lag.
const waiting = new Map(); // km -> acknowledged at
let early = 0;             // messages heard before their write was acknowledged
const lags = [];
const probeListener = (message) => {
  if (message.table !== 'cars' || !message.ids?.includes(world[0].car)) return;
  const [km, at] = waiting.entries().next().value ?? [];
  if (at !== undefined) { lags.push(now() - at); waiting.delete(km); } else ++early;
};
let marker = 1_000_000;
async function probeOnce() {
  const km = ++marker;
  const r = await call('PATCH', `/rest/v1/cars?id=eq.${world[0].car}`, { token: world[0].token, body: { km } });
  if (r.status !== 204) throw new Error(`probe write: ${r.status}`);
  if (early > 0) { --early; lags.push(0); } else waiting.set(km, now());
}
async function settleProbes(timeoutMs = 30000) {
  const until = now() + timeoutMs;
  while (waiting.size && now() < until) await new Promise((r) => setTimeout(r, 20));
  const lost = waiting.size;
  waiting.clear();
  return lost;
}

async function mixedRound(clients) {
  const subscribers = [];
  for (let i = 0; i < 20; ++i) {
    const w = world[i % companies];
    const onChange = i === 0 ? probeListener : () => {};
    subscribers.push(await subscribe(w.token, w.company, onChange));
  }
  lags.length = 0;
  const latencies = [];
  let errors = 0;
  const acknowledged = [];
  const photo = Buffer.alloc(20000, 7);
  const end = now() + seconds * 1000;
  let n = 0;
  async function client(c) {
    const w = world[c % companies];
    while (now() < end) {
      const kind = (n++ + c) % 10;
      const t0 = now();
      let r;
      try {
        if (kind < 5) {
          r = await call('GET', `/rest/v1/expenses?select=id,amount&company_id=eq.${w.company}&order=created_at.desc&limit=50`, { token: w.token });
        } else if (kind < 8) {
          r = await call('POST', '/rest/v1/expenses?select=id', {
            token: w.token, headers: { Prefer: 'return=representation' },
            body: { company_id: w.company, car_id: w.car, date: '2026-12-16', amount: kind },
          });
          if (r.status === 201) acknowledged.push(r.json()[0].id);
        } else if (kind === 8) {
          r = await call('POST', `/storage/v1/object/photos/companies/${w.company}/load/${c}-${n}.jpg`, {
            token: w.token, headers: { 'Content-Type': 'image/jpeg', 'x-upsert': 'true' }, raw: photo,
          });
        } else {
          r = await call('POST', '/auth/v1/token?grant_type=password', { body: { email: w.email, password } });
        }
        if (r.status >= 400) ++errors;
      } catch {
        ++errors;
      }
      latencies.push(now() - t0);
    }
  }
  const probe = (async () => {
    while (now() < end) {
      await probeOnce();
      await new Promise((r) => setTimeout(r, 3000));
    }
  })();
  const before = rssKiB();
  const t0 = now();
  await Promise.all([...Array(clients).keys()].map(client));
  const elapsed = (now() - t0) / 1000;
  await probe;
  const lostMarkers = await settleProbes();
  closeAll(subscribers);
  // Every acknowledged write is there afterwards.
  let found = 0;
  for (let i = 0; i < acknowledged.length; i += 200) {
    const ids = acknowledged.slice(i, i + 200);
    const r = await call('GET', `/rest/v1/expenses?select=id&id=in.(${ids.join(',')})`, { token: service, headers: { apikey: service } });
    found += r.json().length;
  }
  return {
    clients, seconds: elapsed, requests: latencies.length, requests_per_s: latencies.length / elapsed, errors,
    p50_ms: pct(latencies, 50), p95_ms: pct(latencies, 95), p99_ms: pct(latencies, 99),
    writes: acknowledged.length, lost_writes: acknowledged.length - found,
    realtime_lag_p50_ms: pct(lags, 50), realtime_lag_p99_ms: pct(lags, 99), realtime_probes: lags.length,
    realtime_lost: lostMarkers, rss_before_kib: before, rss_after_kib: rssKiB(),
  };
}

async function drain(rows) {
  const w = world[1];
  let got = 0;
  let last = 0;
  // One statement: one message, which names the rows or says the whole table changed.
  const sub = await subscribe(w.token, w.company, (m) => {
    if (m.table !== 'expenses') return;
    got += m.whole ? rows : m.ids.length;
    last = now();
  });
  const body = Array.from({ length: rows }, (_, i) => ({ company_id: w.company, car_id: w.car, date: '2026-12-16', amount: i }));
  const r = await call('POST', '/rest/v1/expenses', { token: w.token, body });
  if (r.status !== 201) throw new Error(`bulk insert: ${r.status}`);
  const acked = now();
  const until = acked + 120000;
  while (got < rows && now() < until) await new Promise((res) => setTimeout(res, 50));
  closeAll([sub]);
  return { rows, delivered: got, drained_s: got ? (last - acked) / 1000 : null };
}

async function markerLag(times) {
  const sub = await subscribe(world[0].token, world[0].company, probeListener);
  lags.length = 0;
  for (let i = 0; i < times; ++i) {
    await probeOnce();
    await settleProbes(10000);
  }
  closeAll([sub]);
  return pct(lags, 50);
}

async function anonymousCrowd() {
  const quiet = await markerLag(10);
  const crowd = [];
  for (let s = 0; s < 99; ++s) {
    const ws = await new Promise((resolve, reject) => {
      const c = new WebSocket(`${url.replace('http', 'ws')}/realtime/v1/websocket?apikey=${anon}&vsn=2.0.0`);
      c.on('open', () => resolve(c));
      c.on('error', reject);
    });
    ws.replies = 0;
    ws.on('message', (m) => { if (JSON.parse(m)[3] === 'phx_reply') ++ws.replies; });
    for (let ch = 0; ch < 100; ++ch)
      ws.send(JSON.stringify(['1', String(ch), `realtime:crowd${ch}`, 'phx_join', {
        config: { postgres_changes: [{ event: '*', schema: 'public', table: 'cars', filter: `id=eq.${crypto.randomUUID()}` }] },
        access_token: anon,
      }]));
    crowd.push(ws);
  }
  // Measured once every channel has joined.
  const until = now() + 120000;
  while (crowd.some((c) => c.replies < 100) && now() < until) await new Promise((r) => setTimeout(r, 50));
  const crowded = await markerLag(10);
  crowd.forEach((c) => c.close());
  return { channels: crowd.length * 100, quiet_lag_ms: quiet, crowded_lag_ms: crowded, added_ms: crowded - quiet };
}

const out = { runs: [] };
for (const clients of rounds) out.runs.push(await mixedRound(clients));
out.drain = await drain(50000);
out.anonymous = await anonymousCrowd();
out.rss_end_kib = rssKiB();
console.log(JSON.stringify(out));
process.exit(0);
