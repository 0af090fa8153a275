// An Edge Function through kavlo-backend and Deno: the first call after the backend started,
// then the warm median, beside the median REST read of the company's profiles with the same
// token. The call is the staff manager's: an owner's set_active on a staff member of their
// company. admin-users has no listing of its own (the staff list is that REST read), so this
// is its lightest call that does the whole work of one: the caller's token checked, both
// accounts read for the rights, then the change. Since that call writes, its goal is set
// against a REST write of one profile (the owner's own name, written back unchanged); the
// REST read is printed beside it.
// Prints {"first_ms", "warm_ms", "rest_ms", "write_ms"}.
const [url, anon, token, staff, company, rounds = '50'] = process.argv.slice(2);
const headers = { apikey: anon, Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' };

async function timed(f) {
  const t0 = performance.now();
  await f();
  return performance.now() - t0;
}

async function action() {
  const r = await fetch(`${url}/functions/v1/admin-users`, {
    method: 'POST', headers, body: JSON.stringify({ action: 'set_active', user_id: staff, active: true }),
  });
  const body = await r.text();
  if (r.status !== 200) throw new Error(`admin-users answered ${r.status}: ${body}`);
}

async function read() {
  const r = await fetch(`${url}/rest/v1/profiles?select=*&company_id=eq.${company}`, { headers });
  const body = await r.text();
  if (r.status !== 200) throw new Error(`profiles answered ${r.status}: ${body}`);
}

const me = JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString()).sub;
const mine = await (await fetch(`${url}/rest/v1/profiles?select=full_name&id=eq.${me}`, { headers })).json();
const ownName = JSON.stringify({ full_name: mine[0].full_name });

async function write() {
  const r = await fetch(`${url}/rest/v1/profiles?id=eq.${me}`, {
    method: 'PATCH', headers: { ...headers, Prefer: 'return=minimal' }, body: ownName,
  });
  const body = await r.text();
  if (r.status !== 204) throw new Error(`profile write answered ${r.status}: ${body}`);
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

const first = await timed(action);
// Deno compiles the function's hot paths over its first calls.
for (let i = 0; i < 20; i++) await action();
const warm = [], rest = [], writes = [];
for (let i = 0; i < Number(rounds); i++) {
  warm.push(await timed(action));
  rest.push(await timed(read));
  writes.push(await timed(write));
}
console.log(JSON.stringify({ first_ms: first, warm_ms: median(warm), rest_ms: median(rest), write_ms: median(writes) }));
