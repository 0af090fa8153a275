// Runs one Edge Function as the hosted runtime does: the function's own Deno.serve handler
// answers every request, here on a loopback port that the backend reads from the first
// line of standard output. What the function writes to the console goes to the backend's
// log, each line under the function's name.
import { AsyncLocalStorage } from "node:async_hooks";

const [name, entry] = Deno.args;

// What the gateway alone knows: a call without it did not come through the gateway (anyone on
// this host can reach the loopback port). Taken out of the environment before the function loads.
const secret = Deno.env.get("KAVLO_WORKER_SECRET") ?? "";
const timeoutMs = Number(Deno.env.get("KAVLO_FUNCTION_TIMEOUT_MS") ?? "0");
Deno.env.delete("KAVLO_WORKER_SECRET");
Deno.env.delete("KAVLO_FUNCTION_TIMEOUT_MS");
const secretHeader = "x-kavlo-worker-secret";

const encoder = new TextEncoder();
function log(...args: unknown[]) {
  const line = args.map((a) => (typeof a === "string" ? a : Deno.inspect(a))).join(" ");
  Deno.stderr.writeSync(encoder.encode(line.split("\n").map((l) => `[${name}] ${l}`).join("\n") + "\n"));
}
console.log = log;
console.info = log;
console.warn = log;
console.error = log;
console.debug = log;

type Handler = (req: Request, info: Deno.ServeHandlerInfo) => Response | Promise<Response>;

function sameText(a: string, b: string): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i++) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diff === 0;
}

function answer(status: number, code: string, message: string): Response {
  return new Response(JSON.stringify({ code, message }), {
    status,
    headers: { "Content-Type": "application/json" },
  });
}

// Each call's own deadline: the fetches it makes are aborted when it passes, and only that call
// answers 546; every other call of the process goes on.
const callSignal = new AsyncLocalStorage<AbortSignal>();
const realFetch = globalThis.fetch;
globalThis.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
  const signal = callSignal.getStore();
  if (!signal) return realFetch(input, init);
  const own = init?.signal ?? (input instanceof Request ? input.signal : undefined);
  return realFetch(input, { ...init, signal: own ? AbortSignal.any([own, signal]) : signal });
};

function guarded(handler: Handler): Handler {
  return async (req, info) => {
    if (!secret || !sameText(req.headers.get(secretHeader) ?? "", secret)) {
      return answer(401, "UNAUTHORIZED", "Missing authorization header");
    }
    const headers = new Headers(req.headers);
    headers.delete(secretHeader);
    const controller = new AbortController();
    const call = new Request(req, { headers, signal: controller.signal });
    let timer: ReturnType<typeof setTimeout> | undefined;
    const late = new Promise<Response>((resolve) => {
      if (timeoutMs > 0) {
        timer = setTimeout(() => {
          controller.abort(new DOMException("Wall clock time limit reached", "TimeoutError"));
          resolve(answer(546, "WORKER_LIMIT", "Wall clock time limit reached"));
        }, timeoutMs);
      }
    });
    try {
      return await Promise.race([callSignal.run(controller.signal, () => handler(call, info)), late]);
    } finally {
      clearTimeout(timer);
    }
  };
}

const realServe = Deno.serve.bind(Deno);
let serving = false;

function handlerOf(args: unknown[]): Handler | undefined {
  for (const a of args) {
    if (typeof a === "function") return a as Handler;
    if (a && typeof a === "object" && typeof (a as { handler?: unknown }).handler === "function") {
      return (a as { handler: Handler }).handler;
    }
  }
  return undefined;
}

// deno-lint-ignore no-explicit-any
(Deno as any).serve = (...args: unknown[]) => {
  const handler = handlerOf(args);
  if (!handler) throw new Error("Deno.serve needs a handler");
  if (serving) throw new Error("Deno.serve was called twice");
  serving = true;
  return realServe({
    hostname: "127.0.0.1",
    port: 0,
    onListen: ({ port }) => Deno.stdout.writeSync(encoder.encode(`listening ${port}\n`)),
    // A handler that throws answers as the hosted runtime does.
    onError: (e) => {
      log(`uncaught: ${e instanceof Error ? e.stack ?? e.message : String(e)}`);
      return new Response(
        JSON.stringify({ code: "WORKER_ERROR", message: "Function exited due to an error (please check logs)" }),
        { status: 500, headers: { "Content-Type": "application/json" } },
      );
    },
  }, guarded(handler));
};

await import(entry);
if (!serving) {
  log("the function never called Deno.serve");
  Deno.exit(1);
}
