// Runs one Edge Function as the hosted runtime does: the function's own Deno.serve handler
// answers every request, here on a loopback port that the backend reads from the first
// line of standard output. What the function writes to the console goes to the backend's
// log, each line under the function's name.
const [name, entry] = Deno.args;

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
  }, handler);
};

await import(entry);
if (!serving) {
  log("the function never called Deno.serve");
  Deno.exit(1);
}
