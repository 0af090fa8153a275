// A function for the backend's own tests of the runtime: it answers what it was sent and,
// when asked, takes its time, throws or ends its process.
let calls = 0;

Deno.serve(async (req: Request) => {
  calls++;
  const url = new URL(req.url);
  const how = url.searchParams.get("do");
  if (how === "sleep") await new Promise((r) => setTimeout(r, 60_000));
  if (how === "wait") {
    // Takes its time, then answers only how long the body was.
    await new Promise((r) => setTimeout(r, Number(url.searchParams.get("ms"))));
    return new Response(JSON.stringify({ length: (await req.text()).length }), { status: 201 });
  }
  if (how === "fetch") {
    // Whether this function may reach that address at all.
    try {
      const r = await fetch(url.searchParams.get("url") ?? "", { signal: AbortSignal.timeout(10_000) });
      await r.body?.cancel();
      return new Response(JSON.stringify({ reached: true }), { status: 201 });
    } catch (e) {
      return new Response(JSON.stringify({ reached: false, why: String(e) }), { status: 201 });
    }
  }
  if (how === "throw") throw new Error("thrown on purpose");
  if (how === "exit") {
    console.error("leaving on purpose");
    Deno.exit(3);
  }
  const headers: Record<string, string> = {};
  req.headers.forEach((v, k) => (headers[k] = v));
  return new Response(
    JSON.stringify({
      method: req.method,
      path: url.pathname,
      query: url.search,
      headers,
      body: await req.text(),
      calls,
      env: {
        url: Deno.env.get("SUPABASE_URL") ?? null,
        anon: Deno.env.get("SUPABASE_ANON_KEY") ?? null,
        service: Deno.env.get("SUPABASE_SERVICE_ROLE_KEY") ?? null,
        publishable: Deno.env.get("SUPABASE_PUBLISHABLE_KEYS") ?? null,
        secret: Deno.env.get("SUPABASE_SECRET_KEYS") ?? null,
        jwks: Deno.env.get("SUPABASE_JWKS") ?? null,
        ai: Deno.env.has("ANTHROPIC_API_KEY"),
        names: Object.keys(Deno.env.toObject()),
      },
    }),
    { status: 201, headers: { "Content-Type": "application/json", "X-Echo": "yes" } },
  );
});
