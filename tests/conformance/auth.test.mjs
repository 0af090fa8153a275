// The auth service through the official client: sign-up and its confirmation link, sign-in,
// refresh, password change, reset mail and recovery link, sign-out; with confirmation off,
// the known-address refusal; the demo accounts; the operator's pages.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { startBackend } from './support.mjs';

const SITE = 'kavlo://login-callback/';

function client(be) {
  return createClient(be.url, be.anonKey, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: WebSocket },
  });
}

async function mailbox(be, to) {
  const r = await fetch(`${be.url}/mail?to=${encodeURIComponent(to)}`, {
    headers: { apikey: be.serviceKey, Authorization: `Bearer ${be.serviceKey}` },
  });
  assert.equal(r.status, 200);
  return r.json();
}

// Follows a mail link the way a browser starts to: answers the redirect's target and its fragment.
async function openLink(link) {
  const r = await fetch(link, { redirect: 'manual' });
  assert.equal(r.status, 303);
  const location = r.headers.get('location');
  const hash = location.indexOf('#');
  return { base: location.slice(0, hash), params: new URLSearchParams(location.slice(hash + 1)) };
}

describe('with confirmation on', () => {
  let be;
  const email = `ana.${Date.now()}@example.com`;
  const password = 'Fillimi-2026';
  before(async () => { be = await startBackend(); });
  after(async () => { await be?.stop(); });

  test('sign-up answers the user without a session and makes company and owner', async () => {
    const sb = client(be);
    const { data, error } = await sb.auth.signUp({
      email, password,
      options: { data: { full_name: 'Ana Dervishi', company_name: 'Dielli Rent' }, emailRedirectTo: SITE },
    });
    assert.equal(error, null);
    assert.equal(data.session, null);
    assert.equal(data.user.email, email);
    assert.equal(data.user.identities.length, 1);
    assert.deepEqual(data.user.user_metadata, { full_name: 'Ana Dervishi', company_name: 'Dielli Rent' });
    assert.ok(data.user.confirmation_sent_at);
    assert.equal(data.user.email_confirmed_at, undefined);
    const row = be.sql(`select p.role, p.full_name, p.email, p.active, c.name, c.active from public.profiles p
                        join public.companies c on c.id = p.company_id where p.id = '${data.user.id}'`).trim();
    assert.equal(row, `owner|Ana Dervishi|${email}|t|Dielli Rent|t`);
  });

  test('sign-in before the confirmation is refused', async () => {
    const { data, error } = await client(be).auth.signInWithPassword({ email, password });
    assert.equal(data.session, null);
    assert.equal(error.message, 'Email not confirmed');
    assert.equal(error.code, 'email_not_confirmed');
  });

  test('the confirmation link from the mailbox signs in at the callback', async () => {
    const mails = await mailbox(be, email);
    assert.equal(mails.length, 1);
    assert.equal(mails[0].kind, 'signup');
    const link = mails[0].links[0];
    assert.ok(link.startsWith(`${be.url}/auth/v1/verify?`), link);
    assert.ok(mails[0].text.includes(link));
    const { base, params } = await openLink(link);
    assert.equal(base, SITE);
    assert.equal(params.get('type'), 'signup');
    assert.equal(params.get('token_type'), 'bearer');
    assert.equal(params.get('expires_in'), '3600');
    const { data, error } = await client(be).auth.getUser(params.get('access_token'));
    assert.equal(error, null);
    assert.equal(data.user.email, email);
    assert.ok(data.user.email_confirmed_at);
    // The link works once.
    const again = await openLink(link);
    assert.equal(again.params.get('error_code'), 'otp_expired');
    assert.equal(again.params.get('access_token'), null);
  });

  test('a known address is answered like a new sign-up and no mail', async () => {
    const { data, error } = await client(be).auth.signUp({ email, password: 'Tjeter-2026' });
    assert.equal(error, null);
    assert.equal(data.session, null);
    assert.equal(data.user.identities.length, 1);
    assert.equal(data.user.role, 'authenticated');
    assert.equal(data.user.email, email);
    assert.equal((await mailbox(be, email)).length, 1);
    const ok = await client(be).auth.signInWithPassword({ email, password });
    assert.equal(ok.error, null, 'the old password still holds');
  });

  test('sign-in answers a session whose token names the user and keeps last_sign_in_at', async () => {
    const { data, error } = await client(be).auth.signInWithPassword({ email: email.toUpperCase(), password });
    assert.equal(error, null);
    const s = data.session;
    assert.equal(s.token_type, 'bearer');
    assert.equal(s.expires_in, 3600);
    const claims = JSON.parse(Buffer.from(s.access_token.split('.')[1], 'base64url'));
    assert.equal(claims.sub, data.user.id);
    assert.equal(claims.role, 'authenticated');
    assert.equal(claims.aud, 'authenticated');
    assert.equal(claims.email, email);
    assert.equal(claims.exp - claims.iat, 3600);
    assert.match(claims.session_id, /^[0-9a-f-]{36}$/);
    assert.ok(data.user.last_sign_in_at);
    assert.equal(be.sql(`select last_sign_in_at is not null from auth.users where id = '${data.user.id}'`).trim(), 't');
  });

  test('wrong credentials are refused with the service message', async () => {
    for (const attempt of [{ email, password: 'e-gabuar-1' }, { email: 'askush@example.com', password }]) {
      const { data, error } = await client(be).auth.signInWithPassword(attempt);
      assert.equal(data.session, null);
      assert.equal(error.message, 'Invalid login credentials');
      assert.equal(error.status, 400);
      assert.equal(error.code, 'invalid_credentials');
    }
  });

  test('a refresh token is spent by its refresh; its reuse is refused', async () => {
    const sb = client(be);
    const first = (await sb.auth.signInWithPassword({ email, password })).data.session;
    const { data, error } = await sb.auth.refreshSession({ refresh_token: first.refresh_token });
    assert.equal(error, null);
    assert.notEqual(data.session.refresh_token, first.refresh_token);
    assert.equal((await client(be).auth.getUser(data.session.access_token)).error, null);
    const reuse = await client(be).auth.refreshSession({ refresh_token: first.refresh_token });
    assert.equal(reuse.data.session, null);
    assert.equal(reuse.error.message, 'Invalid Refresh Token: Already Used');
    // Reuse means a copy is about: the whole session ends, the fresh token with it.
    const fresh = await client(be).auth.refreshSession({ refresh_token: data.session.refresh_token });
    assert.ok(fresh.error);
    const unknown = await client(be).auth.refreshSession({ refresh_token: 'nichtda12345' });
    assert.equal(unknown.error.message, 'Invalid Refresh Token: Refresh Token Not Found');
  });

  test('a password change refuses the same password and ends other sessions', async () => {
    const sb = client(be);
    const other = (await client(be).auth.signInWithPassword({ email, password })).data.session;
    await sb.auth.signInWithPassword({ email, password });
    const same = await sb.auth.updateUser({ password });
    assert.equal(same.error.message, 'New password should be different from the old password.');
    assert.equal(same.error.status, 422);
    assert.equal(same.error.code, 'same_password');
    const changed = await sb.auth.updateUser({ password: 'Ndryshuar-2026' });
    assert.equal(changed.error, null);
    assert.equal(changed.data.user.email, email);
    const old = await client(be).auth.signInWithPassword({ email, password });
    assert.equal(old.error.message, 'Invalid login credentials');
    assert.equal((await client(be).auth.signInWithPassword({ email, password: 'Ndryshuar-2026' })).error, null);
    assert.ok((await client(be).auth.refreshSession({ refresh_token: other.refresh_token })).error);
    assert.equal((await sb.auth.getUser()).error, null, 'the changing session stays');
  });

  test('the reset mail leads to the password page, which sets the new password', async () => {
    const page = `${be.url}/kavlo/fjalekalimi.html`;
    const { data, error } = await client(be).auth.resetPasswordForEmail(email, { redirectTo: page });
    assert.equal(error, null);
    assert.deepEqual(data, {});
    const [mail] = await mailbox(be, email);
    assert.equal(mail.kind, 'recovery');
    const { base, params } = await openLink(mail.links[0]);
    assert.equal(base, page);
    assert.equal(params.get('type'), 'recovery');
    // What the page does with the fragment's token.
    const token = params.get('access_token');
    const headers = { apikey: be.anonKey, Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' };
    const put = await fetch(`${be.url}/auth/v1/user`, {
      method: 'PUT', headers, body: JSON.stringify({ password: 'Rikthyer-2026' }),
    });
    assert.equal(put.status, 200);
    assert.equal((await fetch(`${be.url}/auth/v1/logout?scope=local`, { method: 'POST', headers })).status, 204);
    assert.equal((await client(be).auth.signInWithPassword({ email, password: 'Rikthyer-2026' })).error, null);
  });

  test('a reset mail without a redirect leads to the site address; unknown addresses get the same answer', async () => {
    assert.equal((await client(be).auth.resetPasswordForEmail(email)).error, null);
    const [mail] = await mailbox(be, email);
    const { base, params } = await openLink(mail.links[0]);
    assert.equal(base, SITE);
    assert.equal(params.get('type'), 'recovery');
    const unknown = await client(be).auth.resetPasswordForEmail('askush@example.com');
    assert.equal(unknown.error, null);
    assert.deepEqual(unknown.data, {});
    assert.equal((await mailbox(be, 'askush@example.com')).length, 0);
  });

  test('sign-out ends the session: its tokens no longer work at the auth service', async () => {
    const sb = client(be);
    const { session } = (await sb.auth.signInWithPassword({ email, password: 'Rikthyer-2026' })).data;
    const { error } = await sb.auth.signOut();
    assert.equal(error, null);
    const user = await client(be).auth.getUser(session.access_token);
    // The client reads the service's session_not_found as a missing session.
    assert.equal(user.error.message, 'Auth session missing!');
    const refresh = await client(be).auth.refreshSession({ refresh_token: session.refresh_token });
    assert.ok(refresh.error);
  });
});

describe('with confirmation off', () => {
  let be;
  before(async () => { be = await startBackend(['--confirm-signup', 'off']); });
  after(async () => { await be?.stop(); });

  test('sign-up answers a session; a known address is refused as already registered', async () => {
    const email = `bora.${Date.now()}@example.com`;
    const first = await client(be).auth.signUp({
      email, password: 'Menjehere-1', options: { data: { full_name: 'Bora', company_name: 'Bora Cars' } },
    });
    assert.equal(first.error, null);
    assert.ok(first.data.session.access_token);
    assert.ok(first.data.user.email_confirmed_at);
    assert.equal((await mailbox(be, email)).length, 0);
    const again = await client(be).auth.signUp({ email, password: 'Menjehere-2' });
    assert.equal(again.data.user, null);
    assert.equal(again.error.message, 'User already registered');
    assert.equal(again.error.status, 422);
    assert.equal(again.error.code, 'user_already_exists');
  });
});

describe('demo data and the operator pages', () => {
  let be;
  before(async () => { be = await startBackend(['--seed', 'demo']); });
  after(async () => { await be?.stop(); });

  test('the demo accounts sign in', async () => {
    for (const [email, password] of [['arben.hoxha@shqiponja-rent.example', 'Pronari-2026'],
      ['elona.krasniqi@shqiponja-rent.example', 'Stafi-2026'], ['admin@kavlo.example', 'Admin-2026']]) {
      const { data, error } = await client(be).auth.signInWithPassword({ email, password });
      assert.equal(error, null, email);
      assert.equal(data.user.email, email);
    }
  });

  test('the update manifest, the privacy page and the password page are served', async () => {
    const manifest = await fetch(`${be.url}/kavlo/latest.json?t=${Date.now()}`);
    assert.equal(manifest.status, 200);
    const m = await manifest.json();
    assert.equal(typeof m.version, 'string');
    assert.equal(typeof m.windows, 'string');
    assert.equal(typeof m.notes, 'string');
    const privacy = await (await fetch(`${be.url}/kavlo/privatesia.html`)).text();
    assert.ok(privacy.includes('Claude') && privacy.includes('Anthropic'));
    const page = await fetch(`${be.url}/kavlo/fjalekalimi.html`);
    assert.equal(page.status, 200);
    assert.match(await page.text(), /fjalekalimi\.js/);
    const script = await (await fetch(`${be.url}/kavlo/fjalekalimi.js`)).text();
    assert.ok(script.includes(be.anonKey), 'the page carries the publishable key');
  });
});
