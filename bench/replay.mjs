// The four tables' pages, recorded once from the backend and served again byte for byte.
//   node replay.mjs record URL ANON TOKEN COMPANY DIR   writes DIR/<table>-<offset>.json
//   node replay.mjs serve DIR                           prints "listening on PORT"
// The server looks only at the table and the page's offset, or at the row a page is asked
// to start after (or=(created_at.gt."T",id.gt."I")): both clients ask for the same pages in
// their own words, and get the same bytes.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const tables = ['cars', 'rentals', 'expenses', 'company_settings'];
const pageSize = 1000;
const [mode, ...args] = process.argv.slice(2);

async function record(url, anon, token, company, dir) {
  fs.mkdirSync(dir, { recursive: true });
  for (const table of tables) {
    for (let offset = 0; ; offset += pageSize) {
      // The settings are one row without an id, read whole.
      const settings = table === 'company_settings';
      const q = `select=${settings ? 'data' : '*'}&company_id=eq.${company}` +
        (settings ? '' : `&order=created_at.asc,id.asc&offset=${offset}&limit=${pageSize}`);
      const res = await fetch(`${url}/rest/v1/${table}?${q}`, {
        headers: { apikey: anon, Authorization: `Bearer ${token}`, Prefer: 'count=exact' },
      });
      if (!res.ok) throw new Error(`${table} ${offset}: ${res.status} ${await res.text()}`);
      const body = Buffer.from(await res.arrayBuffer());
      const base = path.join(dir, `${table}-${offset}`);
      fs.writeFileSync(`${base}.json`, body);
      fs.writeFileSync(`${base}.range`, res.headers.get('content-range') ?? '');
      if (JSON.parse(body.toString('utf8')).length < pageSize) break;
    }
  }
}

function serve(dir) {
  const pages = new Map();
  const following = new Map(); // "<table> <created_at> <id>" of a page's last row -> the next page
  for (const name of fs.readdirSync(dir)) {
    if (!name.endsWith('.json')) continue;
    const key = name.slice(0, -5);
    pages.set(key, {
      body: fs.readFileSync(path.join(dir, name)),
      range: fs.readFileSync(path.join(dir, `${key}.range`), 'utf8'),
    });
  }
  for (const [key, page] of pages) {
    const rows = JSON.parse(page.body.toString('utf8'));
    const last = Array.isArray(rows) && rows[rows.length - 1];
    const [, table, offset] = key.match(/^(.*)-(\d+)$/);
    const next = pages.get(`${table}-${Number(offset) + rows.length}`);
    if (last && last.created_at && next) following.set(`${table} ${last.created_at} ${last.id}`, next);
  }
  const server = http.createServer((req, res) => {
    const u = new URL(req.url, 'http://replay');
    const m = u.pathname.match(/^\/rest\/v1\/([a-z_]+)$/);
    const after = (u.searchParams.get('or') ?? '').match(/^\(created_at\.gt\."(.*)",id\.gt\."(.*)"\)$/);
    const page = m && (after ? following.get(`${m[1]} ${after[1]} ${after[2]}`)
      : pages.get(`${m[1]}-${Number(u.searchParams.get('offset') ?? 0)}`));
    const headers = { 'Content-Type': 'application/json; charset=utf-8' };
    if (!page) {
      res.writeHead(m ? 200 : 404, headers);
      res.end(m ? '[]' : '{}');
      return;
    }
    if (page.range) headers['Content-Range'] = page.range;
    res.writeHead(200, headers);
    res.end(req.method === 'HEAD' ? undefined : page.body); // a count asks for the headers only
  });
  server.keepAliveTimeout = 60000;
  server.listen(0, '127.0.0.1', () => console.log(`listening on ${server.address().port}`));
}

if (mode === 'record') {
  await record(...args);
} else if (mode === 'serve') {
  serve(args[0]);
} else {
  console.error('usage: replay.mjs record URL ANON TOKEN COMPANY DIR | serve DIR');
  process.exit(2);
}
