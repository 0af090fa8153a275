// The official client against kavlo-backend's REST interface: every form the application uses.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createClient } from '@supabase/supabase-js';
import ws from 'ws';
import { startBackend } from './support.mjs';

const A = 'c0000000-0000-4000-8000-0000000000aa';
const B = 'c0000000-0000-4000-8000-0000000000bb';
let backend;
let service;
let anon;

before(async () => {
  backend = await startBackend();
  backend.sql(`insert into public.companies (id, name) values ('${A}', 'Alfa'), ('${B}', 'Beta');
    insert into public.cars (company_id, plate, make, km, year) values
      ('${A}', 'AA 1', 'Fiat', 100, 2019), ('${A}', 'AA 2', 'Kia', 200, null), ('${A}', 'AA 3', 'Opel', 300, 2021),
      ('${B}', 'BB 1', 'Audi', 400, 2018);`);
  const opts = { auth: { persistSession: false, autoRefreshToken: false }, realtime: { transport: ws } };
  service = createClient(backend.url, backend.serviceKey, opts);
  anon = createClient(backend.url, backend.anonKey, opts);
});

after(async () => {
  await backend?.stop();
});

test('select, filter, order and range', async () => {
  const { data, error, count } = await service.from('cars').select('plate,km', { count: 'exact' })
    .eq('company_id', A).order('km', { ascending: false }).range(0, 1);
  assert.equal(error, null);
  assert.deepEqual(data, [{ plate: 'AA 3', km: 300 }, { plate: 'AA 2', km: 200 }]);
  assert.equal(count, 3);
});

test('in, is, ilike, or and nulls ordering', async () => {
  const r1 = await service.from('cars').select('plate').in('plate', ['AA 1', 'BB 1']).order('plate');
  assert.deepEqual(r1.data.map((c) => c.plate), ['AA 1', 'BB 1']);
  const r2 = await service.from('cars').select('plate').is('year', null);
  assert.deepEqual(r2.data, [{ plate: 'AA 2' }]);
  const r3 = await service.from('cars').select('plate').ilike('make', '%KI%');
  assert.deepEqual(r3.data, [{ plate: 'AA 2' }]);
  const r4 = await service.from('cars').select('plate').or('km.lt.150,make.eq.Audi').order('plate');
  assert.deepEqual(r4.data.map((c) => c.plate), ['AA 1', 'BB 1']);
  const r5 = await service.from('cars').select('plate').eq('company_id', A)
    .order('year', { ascending: false, nullsFirst: true }).limit(1);
  assert.deepEqual(r5.data, [{ plate: 'AA 2' }]);
});

test('single and maybeSingle', async () => {
  const one = await service.from('cars').select('plate').eq('plate', 'AA 1').single();
  assert.deepEqual(one.data, { plate: 'AA 1' });
  const none = await service.from('cars').select('plate').eq('plate', 'ZZ').single();
  assert.equal(none.status, 406);
  assert.equal(none.error.code, 'PGRST116');
  const maybe = await service.from('cars').select('plate').eq('plate', 'ZZ').maybeSingle();
  assert.equal(maybe.error, null);
  assert.equal(maybe.data, null);
});

test('insert, update, upsert and delete', async () => {
  const ins = await service.from('cars').insert({ company_id: B, plate: 'BB 9', docs: { leje: '2027-05-01' } })
    .select().single();
  assert.equal(ins.error, null);
  assert.equal(ins.status, 201);
  assert.equal(ins.data.docs.leje, '2027-05-01');
  const upd = await service.from('cars').update({ km: 999 }).eq('id', ins.data.id).select('km');
  assert.deepEqual(upd.data, [{ km: 999 }]);
  const plain = await service.from('cars').update({ km: 1000 }).eq('id', ins.data.id);
  assert.equal(plain.error, null);
  assert.equal(plain.status, 204);
  const up1 = await service.from('company_settings').upsert({ company_id: B, data: { city: 'Durrës' } },
    { onConflict: 'company_id' }).select('data');
  assert.equal(up1.error, null);
  const up2 = await service.from('company_settings').upsert({ company_id: B, data: { city: 'Vlorë' } },
    { onConflict: 'company_id' }).select('data').single();
  assert.deepEqual(up2.data, { data: { city: 'Vlorë' } });
  const del = await service.from('cars').delete().eq('id', ins.data.id).select('plate');
  assert.deepEqual(del.data, [{ plate: 'BB 9' }]);
  const dup = await service.from('company_settings').insert({ company_id: B });
  assert.equal(dup.status, 409);
  assert.equal(dup.error.code, '23505');
});

test('head count and rpc', async () => {
  const head = await service.from('cars').select('*', { count: 'exact', head: true }).eq('company_id', A);
  assert.equal(head.error, null);
  assert.equal(head.count, 3);
  assert.equal(head.data, null);
  const stats = await anon.rpc('admin_company_stats');
  assert.equal(stats.status, 401);
  assert.equal(stats.error.code, '42501');
  const missing = await service.rpc('no_such_function', { a: 1 });
  assert.equal(missing.status, 404);
  assert.equal(missing.error.code, 'PGRST202');
});

test('anonymous reads see nothing and errors keep their shape', async () => {
  const r = await anon.from('cars').select('*');
  assert.equal(r.error, null);
  assert.deepEqual(r.data, []);
  const bad = await service.from('cars').select('wings');
  assert.equal(bad.status, 400);
  assert.equal(bad.error.code, '42703');
  assert.equal(typeof bad.error.message, 'string');
});
