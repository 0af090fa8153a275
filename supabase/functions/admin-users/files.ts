// A company's stored files, removed through the Storage API with the service key: the hosted
// service refuses their deletion in SQL, and only its storage service removes the bytes too.
import { env, serviceHeaders } from "../_shared/reply.ts";

// The storage service takes at most this many names in one removal.
const batch = 1000;

// The names of the company's files, as the database lists them.
export async function fileNames(company: string): Promise<string[]> {
  const r = await fetch(`${env("SUPABASE_URL")}/rest/v1/rpc/company_files`, {
    method: "POST",
    headers: serviceHeaders(),
    body: JSON.stringify({ company }),
  });
  const text = await r.text();
  if (r.status !== 200) throw new Error(`company_files: ${r.status}`);
  const names = JSON.parse(text);
  if (!Array.isArray(names) || names.some((n) => typeof n !== "string")) {
    throw new Error("company_files: not a list of names");
  }
  return names;
}

// Removes the company's files; answers how many there were. Whether all went, the database
// tells afterwards: a failed batch does not stop the others.
export async function removeCompanyFiles(company: string): Promise<number> {
  const names = await fileNames(company);
  for (let at = 0; at < names.length; at += batch) {
    try {
      const r = await fetch(`${env("SUPABASE_URL")}/storage/v1/object/photos`, {
        method: "DELETE",
        headers: serviceHeaders(),
        body: JSON.stringify({ prefixes: names.slice(at, at + batch) }),
      });
      await r.body?.cancel();
      if (r.status !== 200) console.error(`admin-users: the storage service answered ${r.status} to a removal`);
    } catch (e) {
      console.error(`admin-users: no answer from the storage service: ${e instanceof Error ? e.message : e}`);
    }
  }
  return names.length;
}
