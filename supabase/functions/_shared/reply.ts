// What both functions share: the JSON replies, procedures called as the caller and the auth
// service's admin interface, over plain fetch: no client library to load at a cold start.

export function env(name: string): string {
  return Deno.env.get(name) ?? "";
}

// One of the project's keys as the runtime gives it: the new system's ({"default": "sb_…"})
// first, else the legacy JWT key.
function keyOf(listName: string, legacyName: string): string {
  try {
    const listed = JSON.parse(env(listName) || "{}");
    if (typeof listed?.default === "string" && listed.default) return listed.default;
  } catch {
    // not a list: the legacy key, if any
  }
  return env(legacyName);
}

export function publishableKey(): string {
  return keyOf("SUPABASE_PUBLISHABLE_KEYS", "SUPABASE_ANON_KEY");
}

// The headers of the service's own calls. A secret key is no token: it goes as apikey only.
export function serviceHeaders(): Record<string, string> {
  const key = keyOf("SUPABASE_SECRET_KEYS", "SUPABASE_SERVICE_ROLE_KEY");
  const headers: Record<string, string> = { apikey: key, "Content-Type": "application/json" };
  if (!isApiKey(key)) headers.Authorization = `Bearer ${key}`;
  return headers;
}

// A key of the new system (sb_publishable_…, sb_secret_…), which never proves a user.
export function isApiKey(token: string): boolean {
  return token.startsWith("sb_");
}

export function reply(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), {
    status,
    headers: { "Content-Type": "application/json" },
  });
}

// The refusal body whose text the application shows as it comes.
export function refuse(status: number, message: string): Response {
  return reply(status, { error: message });
}

export class Refusal extends Error {
  constructor(readonly status: number, message: string) {
    super(message);
  }
}

export const signInFirst = "Duhet të hyni në llogari për këtë veprim.";

// The bearer token of the request; empty when there is none.
export function bearerOf(req: Request): string {
  const token = (req.headers.get("Authorization") ?? "").match(/^Bearer\s+(\S+)$/i)?.[1] ?? "";
  return isApiKey(token) ? "" : token;
}

// A procedure of the project called as the caller, through the REST interface: it checks the
// token, and the procedure sees the caller as auth.uid(). Nothing when the token is refused.
// Plain fetch keeps its connections to the project open from call to call.
export async function rpcAsCaller(
  token: string,
  name: string,
  args: Record<string, unknown>,
): Promise<unknown> {
  const r = await fetch(`${env("SUPABASE_URL")}/rest/v1/rpc/${name}`, {
    method: "POST",
    headers: {
      apikey: publishableKey(),
      Authorization: `Bearer ${token}`,
      "Content-Type": "application/json",
    },
    body: JSON.stringify(args),
  });
  const body = await r.text();
  if (r.status === 200) return JSON.parse(body);
  let message = body;
  try {
    message = JSON.parse(body).message ?? body;
  } catch {
    // the body as it came
  }
  // A refused token (expired, forged), or the token of a role the procedure is not for.
  if (r.status === 401) return undefined;
  if (r.status === 403 && message === `permission denied for function ${name}`) return undefined;
  throw new Error(`${name}: ${r.status} ${message}`);
}

// The auth service's admin interface, with the service key: what only it changes (passwords,
// new and deleted accounts). A refusal answers its error code; no answer, or one that is not
// JSON, throws.
export async function authAdmin(
  method: string,
  path: string,
  body?: unknown,
): Promise<{ ok: boolean; code: string; data: Record<string, unknown> | null }> {
  const r = await fetch(`${env("SUPABASE_URL")}/auth/v1/admin/${path}`, {
    method,
    headers: serviceHeaders(),
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await r.text();
  let data: Record<string, unknown> | null = null;
  try {
    data = text ? JSON.parse(text) : null;
  } catch {
    throw new Error(`auth admin ${method} ${path.split("/")[0]}: ${r.status}, not JSON`);
  }
  if (r.ok) return { ok: true, code: "", data };
  const code = typeof data?.error_code === "string"
    ? data.error_code
    : typeof data?.code === "string"
    ? data.code
    : data?.weak_password
    ? "weak_password"
    : "";
  return { ok: false, code, data };
}

const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export function isUuid(s: unknown): s is string {
  return typeof s === "string" && uuid.test(s);
}

// The body as a JSON object, or null for anything else.
export async function jsonObject(req: Request): Promise<Record<string, unknown> | null> {
  try {
    const body = await req.json();
    return body !== null && typeof body === "object" && !Array.isArray(body) ? body : null;
  } catch {
    return null;
  }
}

export function text(body: Record<string, unknown> | null, key: string): string {
  const v = body?.[key];
  return typeof v === "string" ? v : "";
}

// Runs a handler so that whatever it throws answers 500 with a JSON body, and only the
// function's name and the error's message reach the log.
export function serve(name: string, handler: (req: Request) => Promise<Response>): void {
  Deno.serve(async (req: Request) => {
    try {
      return await handler(req);
    } catch (e) {
      if (e instanceof Refusal) return refuse(e.status, e.message);
      console.error(`${name}: ${e instanceof Error ? e.message : String(e)}`);
      return refuse(500, "Gabim i brendshëm i serverit. Provoni përsëri.");
    }
  });
}
