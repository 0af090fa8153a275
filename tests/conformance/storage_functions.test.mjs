// File storage and the two server functions through the official JavaScript client.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { startBackend } from './support.mjs';

const company = 'c0000000-0000-4000-8000-0000000000a1';
const otherCompany = 'c0000000-0000-4000-8000-0000000000b1';
const owner = 'a0000000-0000-4000-8000-0000000000a1';
const staff = 'a0000000-0000-4000-8000-0000000000a2';
const otherOwner = 'a0000000-0000-4000-8000-0000000000b1';

function userToken(sub) {
  const now = Math.floor(Date.now() / 1000);
  return backend.signToken({ sub, role: 'authenticated', aud: 'authenticated', iat: now, exp: now + 3600 });
}

let backend;
let ai;
const aiSeen = [];

function clientFor(sub) {
  const token = userToken(sub);
  return createClient(backend.url, backend.anonKey, {
    accessToken: async () => token,
    realtime: { transport: WebSocket },
  });
}

before(async () => {
  // A loopback stand-in for the AI service's Messages interface.
  ai = createServer((req, res) => {
    let body = '';
    req.on('data', (d) => { body += d; });
    req.on('end', () => {
      aiSeen.push({ method: req.method, url: req.url, headers: req.headers, body: JSON.parse(body) });
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({
        type: 'message', role: 'assistant',
        content: [{ type: 'text', text: '{"docType":"passport","name":"Teuta Leka","docNo":"BA1234567"}' }],
      }));
    });
  });
  await new Promise((r) => ai.listen(0, '127.0.0.1', r));
  backend = await startBackend(['--ai-endpoint', `http://127.0.0.1:${ai.address().port}/v1/messages`,
    '--ai-key', 'sk-conformance']);
  backend.sql(`
    insert into public.companies (id, name) values ('${company}', 'Alfa Rent'), ('${otherCompany}', 'Beta Cars');
    insert into auth.users (id, email, encrypted_password, email_confirmed_at, raw_app_meta_data, raw_user_meta_data)
    values
      ('${owner}', 'owner@alfa.example', extensions.crypt('Sekret-123', extensions.gen_salt('bf', 4)), now(),
       '{"company_id": "${company}", "role": "owner"}', '{"full_name": "Ana"}'),
      ('${staff}', 'staff@alfa.example', extensions.crypt('Sekret-123', extensions.gen_salt('bf', 4)), now(),
       '{"company_id": "${company}", "role": "staff"}', '{"full_name": "Sokol"}'),
      ('${otherOwner}', 'owner@beta.example', extensions.crypt('Sekret-123', extensions.gen_salt('bf', 4)), now(),
       '{"company_id": "${otherCompany}", "role": "owner"}', '{"full_name": "Besa"}');`);
});

after(async () => {
  await backend?.stop();
  ai?.close();
});

test('upload, duplicate refusal, signed link download and removal', async () => {
  const storage = clientFor(staff).storage.from('photos');
  const path = `companies/${company}/cars/new-1/docs/reg/1734000000000-42.jpg`;
  const bytes = Buffer.from('a tiny jpeg, honestly');

  const up = await storage.upload(path, bytes, { contentType: 'image/jpeg', cacheControl: '3600', upsert: false });
  assert.equal(up.error, null);
  assert.equal(up.data.path, path);
  assert.equal(up.data.fullPath, `photos/${path}`);

  const again = await storage.upload(path, bytes, { contentType: 'image/jpeg', upsert: false });
  assert.ok(again.error, 'a second upload to the same path is refused');
  assert.equal(again.error.statusCode, '409');
  assert.equal(again.error.message, 'The resource already exists');

  const signed = await storage.createSignedUrl(path, 3600);
  assert.equal(signed.error, null);
  const res = await fetch(signed.data.signedUrl);
  assert.equal(res.status, 200);
  assert.equal(res.headers.get('content-type'), 'image/jpeg');
  assert.equal(res.headers.get('cache-control'), 'max-age=3600');
  assert.deepEqual(Buffer.from(await res.arrayBuffer()), bytes);

  const missing = await storage.createSignedUrl(`companies/${company}/nothing.jpg`, 60);
  assert.equal(missing.error?.statusCode, '404');

  const removed = await storage.remove([path, `companies/${company}/nothing.jpg`]);
  assert.equal(removed.error, null);
  assert.deepEqual(removed.data.map((o) => o.name), [path]);
  assert.equal(removed.data[0].metadata.mimetype, 'image/jpeg');
  assert.equal((await fetch(signed.data.signedUrl)).status, 400);
});

test('a file sent as a form keeps its content type', async () => {
  const storage = clientFor(owner).storage.from('photos');
  const path = `companies/${company}/rentals/r1/client/id/1734000000001-7.pdf`;
  const blob = new Blob([Buffer.from('%PDF-1.4 tiny')], { type: 'application/pdf' });
  const up = await storage.upload(path, blob, { contentType: 'application/pdf', cacheControl: '3600' });
  assert.equal(up.error, null);
  const dl = await storage.download(path);
  assert.equal(dl.error, null);
  assert.equal(dl.data.type, 'application/pdf');
  assert.equal(await dl.data.text(), '%PDF-1.4 tiny');
});

test('too large and foreign uploads are refused', async () => {
  backend.sql(`update storage.buckets set file_size_limit = 10 where id = 'photos'`);
  try {
    const big = await clientFor(owner).storage.from('photos')
      .upload(`companies/${company}/big.jpg`, Buffer.alloc(11), { contentType: 'image/jpeg' });
    assert.equal(big.error?.statusCode, '413');
  } finally {
    backend.sql(`update storage.buckets set file_size_limit = 15728640 where id = 'photos'`);
  }
  const foreign = await clientFor(otherOwner).storage.from('photos')
    .upload(`companies/${company}/planted.jpg`, Buffer.from('x'), { contentType: 'image/jpeg' });
  assert.equal(foreign.error?.statusCode, '403');
});

test('admin-users: an owner creates staff, and a refusal carries its status and text', async () => {
  const functions = clientFor(owner).functions;
  const created = await functions.invoke('admin-users', {
    body: { action: 'create_user', email: 'drita@alfa.example', password: 'Fillim-123', full_name: 'Drita',
      company_id: company, role: 'staff' },
  });
  assert.equal(created.error, null);
  assert.match(created.data.user_id, /^[0-9a-f-]{36}$/);
  assert.equal(backend.sql(`select role || ' ' || company_id from public.profiles where email = 'drita@alfa.example'`)
    .trim(), `staff ${company}`);

  const refused = await functions.invoke('admin-users', {
    body: { action: 'set_password', user_id: otherOwner, password: 'Tjeter-123' },
  });
  assert.ok(refused.error);
  assert.equal(refused.error.context.status, 403);
  const body = await refused.error.context.json();
  assert.equal(typeof body.error, 'string');
  assert.ok(body.error.length > 0);

  const staffTries = await clientFor(staff).functions.invoke('admin-users', {
    body: { action: 'delete_user', user_id: owner },
  });
  assert.equal(staffTries.error?.context.status, 403);
});

test('admin-users: delete_self answers whether the company went too', async () => {
  const wrong = await clientFor(staff).functions.invoke('admin-users', {
    body: { action: 'delete_self', password: 'not-it' },
  });
  assert.equal(wrong.error?.context.status, 403);
  const gone = await clientFor(staff).functions.invoke('admin-users', {
    body: { action: 'delete_self', password: 'Sekret-123' },
  });
  assert.equal(gone.error, null);
  assert.equal(gone.data.company_deleted, false);
  assert.equal(backend.sql(`select count(*) from auth.users where id = '${staff}'`).trim(), '0');
});

test('scan-document sends the photo to the AI service and answers the fields', async () => {
  const image = Buffer.from('\x89PNG\r\n tiny').toString('base64');
  const { data, error } = await clientFor(owner).functions.invoke('scan-document', {
    body: { image, mime: 'image/png' },
  });
  assert.equal(error, null);
  assert.deepEqual(
    { docType: data.fields.docType, name: data.fields.name, docNo: data.fields.docNo },
    { docType: 'passport', name: 'Teuta Leka', docNo: 'BA1234567' });
  const seen = aiSeen.at(-1);
  assert.equal(seen.method, 'POST');
  assert.equal(seen.url, '/v1/messages');
  assert.equal(seen.headers['x-api-key'], 'sk-conformance');
  assert.equal(seen.headers['anthropic-version'], '2023-06-01');
  const img = seen.body.messages[0].content.find((c) => c.type === 'image');
  assert.deepEqual(img.source, { type: 'base64', media_type: 'image/png', data: image });
});
