// An Edge Function through kavlo-backend and Deno: the first call after the backend started,
// then the warm median, beside the median REST read of the company's profiles with the same
// token. The call is the staff manager's: an owner's set_active on a staff member of their
// company. admin-users has no listing of its own (the staff list is that REST read), so this
// is its lightest call that does the whole work of one: the token checked with the auth
// service, both accounts read for the rights, then the change.
// Prints {"first_ms", "warm_ms", "rest_ms"}.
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

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

const first = await timed(action);
// Deno compiles the function's hot paths over its first calls.
for (let i = 0; i < 20; i++) await action();
const warm = [], rest = [];
for (let i = 0; i < Number(rounds); i++) {
  warm.push(await timed(action));
  rest.push(await timed(read));
}
console.log(JSON.stringify({ first_ms: first, warm_ms: median(warm), rest_ms: median(rest) }));
