// The operator's password page, run as a browser runs it: its script over a small stand-in
// for the page's elements, with the recovery link's fragment in its address and real calls
// to the backend.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import vm from 'node:vm';
import { startBackend } from './support.mjs';

let be;
before(async () => { be = await startBackend(); });
after(async () => { await be?.stop(); });

function element(id) {
  const listeners = {};
  return {
    id, hidden: false, textContent: '', value: '', type: 'password', checked: false, disabled: false,
    addEventListener(name, fn) { listeners[name] = fn; },
    fire(name) { return listeners[name]?.({ preventDefault() {} }); },
    focus() {},
  };
}

// Loads the page's script as served; answers the elements and a way to wait for its calls.
async function openPage(address) {
  const url = new URL(address);
  const html = await (await fetch(`${be.url}/kavlo/fjalekalimi.html`)).text();
  const ids = [...html.matchAll(/ id="([^"]+)"/g)].map((m) => m[1]);
  const els = Object.fromEntries(ids.map((id) => [id, element(id)]));
  for (const id of ['invalid', 'form', 'done']) els[id].hidden = true;
  const pending = [];
  const calls = [];
  const context = {
    document: { getElementById: (id) => els[id] ?? null },
    window: {
      location: { search: url.search, hash: url.hash, pathname: url.pathname },
      history: { replaceState(_s, _t, path) { context.window.replacedWith = path; } },
    },
    fetch: (path, init) => {
      calls.push({ path, method: init?.method ?? 'GET' });
      const p = fetch(be.url + path, init);
      pending.push(p);
      return p;
    },
    Object, JSON, URLSearchParams, decodeURIComponent,
  };
  const script = await (await fetch(`${be.url}/kavlo/fjalekalimi.js`)).text();
  vm.runInNewContext(script, context);
  const settle = async () => {
    for (let i = 0; i < 20; i++) {
      await Promise.allSettled(pending);
      await new Promise((r) => setTimeout(r, 20));
    }
  };
  await settle();
  return { els, calls, settle, window: context.window };
}

async function recoveryAddress(email) {
  const page = `${be.url}/kavlo/fjalekalimi.html`;
  await fetch(`${be.url}/auth/v1/recover?redirect_to=${encodeURIComponent(page)}`, {
    method: 'POST', headers: { apikey: be.anonKey, 'Content-Type': 'application/json' },
    body: JSON.stringify({ email }),
  });
  const mails = await (await fetch(`${be.url}/mail?to=${encodeURIComponent(email)}`, {
    headers: { apikey: be.serviceKey },
  })).json();
  const r = await fetch(mails[0].links[0], { redirect: 'manual' });
  return r.headers.get('location');
}

async function account(email, password) {
  const r = await fetch(`${be.url}/auth/v1/admin/users`, {
    method: 'POST',
    headers: { apikey: be.serviceKey, Authorization: `Bearer ${be.serviceKey}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password, email_confirm: true }),
  });
  assert.equal(r.status, 200);
}

async function signIn(email, password) {
  const r = await fetch(`${be.url}/auth/v1/token?grant_type=password`, {
    method: 'POST', headers: { apikey: be.anonKey, 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password }),
  });
  return r.status;
}

test('the page sets the new password from the link and forgets the tokens', async () => {
  await account('faqja@example.com', 'Vjetri-2026');
  const page = await openPage(await recoveryAddress('faqja@example.com'));
  assert.equal(page.window.replacedWith, '/kavlo/fjalekalimi.html', 'the tokens leave the address bar');
  assert.equal(page.els.form.hidden, false);
  assert.match(page.els.intro.textContent, /faqja@example\.com/);

  // The form's own checks come first and send nothing.
  const before = page.calls.length;
  page.els.password.value = 'shkurt';
  page.els.repeat.value = 'shkurt';
  page.els.form.fire('submit');
  assert.equal(page.els.error.textContent, 'Fjalëkalimi duhet të ketë të paktën 8 shenja.');
  page.els.password.value = 'Kater-Fjale-1';
  page.els.repeat.value = 'Kater-Fjale-2';
  page.els.form.fire('submit');
  assert.equal(page.els.error.textContent, 'Fjalëkalimet nuk përputhen.');
  assert.equal(page.calls.length, before);

  // The old password is refused by the service with its "different" message.
  page.els.password.value = 'Vjetri-2026';
  page.els.repeat.value = 'Vjetri-2026';
  page.els.form.fire('submit');
  await page.settle();
  assert.equal(page.els.error.textContent, 'Fjalëkalimi i ri duhet të jetë i ndryshëm nga i vjetri.');

  page.els.password.value = 'I-Riu-2026';
  page.els.repeat.value = 'I-Riu-2026';
  page.els.form.fire('submit');
  await page.settle();
  assert.equal(page.els.done.hidden, false);
  assert.equal(page.els.form.hidden, true);
  assert.ok(page.calls.some((c) => c.path.startsWith('/auth/v1/logout') && c.method === 'POST'));
  assert.equal(await signIn('faqja@example.com', 'I-Riu-2026'), 200);
  assert.equal(await signIn('faqja@example.com', 'Vjetri-2026'), 400);
});

test('a spent or broken link shows the invalid-link message and no form', async () => {
  await account('linku@example.com', 'Vjetri-2026');
  const address = await recoveryAddress('linku@example.com');
  const cases = [
    `${be.url}/kavlo/fjalekalimi.html#error=access_denied&error_code=otp_expired&error_description=Email+link+is+invalid+or+has+expired&sb=`,
    `${be.url}/kavlo/fjalekalimi.html`,
    address.replace(/access_token=[^&]+/, 'access_token=not.a.token'),
  ];
  for (const c of cases) {
    const page = await openPage(c);
    assert.equal(page.els.invalid.hidden, false, c);
    assert.equal(page.els.form.hidden, true, c);
  }
});
