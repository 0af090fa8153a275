// The official client on the replayed pages: the four tables read page by page with the
// same paging as ours, rows decoded to objects. Prints one JSON object.
//   node client_official.mjs URL ANON COMPANY RUNS
import { createClient } from '@supabase/supabase-js';
import ws from 'ws';

const [url, anon, company, runsText] = process.argv.slice(2);
const runs = Number(runsText ?? 3);
const pageSize = 1000;
const supabase = createClient(url, anon, {
  auth: { persistSession: false, autoRefreshToken: false },
  realtime: { transport: ws }, // node 20 has no WebSocket of its own
});

async function readAll(table, select) {
  const rows = [];
  if (table === 'company_settings') {
    const { data, error } = await supabase.from(table).select(select).eq('company_id', company).maybeSingle();
    if (error) throw new Error(`${table}: ${error.message}`);
    return data ? [data] : [];
  }
  for (let offset = 0; ; offset += pageSize) {
    const { data, error, count } = await supabase.from(table).select(select, { count: 'exact' })
      .eq('company_id', company).order('created_at').order('id').range(offset, offset + pageSize - 1);
    if (error) throw new Error(`${table}: ${error.message}`);
    for (const row of data) rows.push(row);
    if (data.length === 0 || (count != null ? rows.length >= count : data.length < pageSize)) break;
  }
  return rows;
}

const times = [];
let rentals = 0;
for (let i = 0; i < runs; ++i) {
  const t0 = process.hrtime.bigint();
  const [cars, rent, expenses, settings] = await Promise.all([
    readAll('cars', '*'), readAll('rentals', '*'), readAll('expenses', '*'), readAll('company_settings', 'data'),
  ]);
  times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  rentals = rent.length;
  if (cars.length === 0 || expenses.length === 0 || settings.length !== 1) throw new Error('missing rows');
}
times.sort((a, b) => a - b);
console.log(JSON.stringify({ official_ms: times[Math.floor(times.length / 2)], rentals }));
