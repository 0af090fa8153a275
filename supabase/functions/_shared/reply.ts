// What both functions share: the JSON replies, the caller check with the auth service,
// procedures called as the caller, and the clients of the project's own interfaces.
import { createClient, type SupabaseClient } from "npm:@supabase/supabase-js@2.109.0";

const clientOptions = {
  auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
};

export function env(name: string): string {
  return Deno.env.get(name) ?? "";
}

let anonClient: SupabaseClient | undefined;
let serviceClient: SupabaseClient | undefined;

// Asks with the project key, as the application would.
export function projectClient(): SupabaseClient {
  anonClient ??= createClient(env("SUPABASE_URL"), env("SUPABASE_ANON_KEY"), clientOptions);
  return anonClient;
}

// Works past the row rules: only after the caller's rights were checked. Its auth admin
// interface changes accounts.
export function adminClient(): SupabaseClient {
  serviceClient ??= createClient(env("SUPABASE_URL"), env("SUPABASE_SERVICE_ROLE_KEY"), clientOptions);
  return serviceClient;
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

export type Caller = { id: string } | { refusal: Refusal; gone: boolean };

export const signInFirst = "Duhet të hyni në llogari për këtë veprim.";

// The bearer token of the request; empty when there is none.
export function bearerOf(req: Request): string {
  return (req.headers.get("Authorization") ?? "").match(/^Bearer\s+(\S+)$/i)?.[1] ?? "";
}

// The signed-in user the bearer token names, as the auth service knows them.
export async function callerOf(req: Request): Promise<Caller> {
  const token = bearerOf(req);
  const signIn = new Refusal(401, signInFirst);
  if (!token) return { refusal: signIn, gone: false };
  const { data, error } = await projectClient().auth.getUser(token);
  if (error || !data.user) {
    if (error?.code === "user_not_found") {
      return { refusal: new Refusal(401, "Llogaria juaj nuk ekziston më."), gone: true };
    }
    if (error && !error.status) throw error; // the auth service did not answer
    return { refusal: signIn, gone: false };
  }
  if (data.user.role !== "authenticated") return { refusal: signIn, gone: false };
  return { id: data.user.id };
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
      apikey: env("SUPABASE_ANON_KEY"),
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
