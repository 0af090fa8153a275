// What the AI service's reply says about the document: the fields of the first JSON object
// in the model's text.

const keys = [
  "docType",
  "name",
  "docNo",
  "birth",
  "nationality",
  "license",
  "licenseExpiry",
  "address",
  "notes",
  "docExpiry",
  "licenseCategories",
] as const;

const space = new Set([" ", "\t", "\n", "\r"]);
const numberText = /^-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?$/;
const numberChars = /[-+.0-9eE]/;

// Where a JSON value that starts at `i` ends (the index after it), or where the text stops
// being JSON: {end, ok}. Each character is read once; nesting lives in an explicit stack.
// `objects` receives [start, end] of every object that closes inside the value.
function scanValue(s: string, i: number, objects: [number, number][]): { end: number; ok: boolean } {
  // 'o': in an object, 'a': in an array. expect: what may come next.
  const stack: { kind: "o" | "a"; start: number }[] = [];
  type Expect = "value" | "key" | "keyOrEnd" | "colon" | "commaOrEnd" | "valueOrEnd";
  let expect: Expect = "value";
  const fail = (at: number) => ({ end: at, ok: false });
  const afterValue = (): Expect => (stack.length === 0 ? "value" : "commaOrEnd");
  while (i < s.length) {
    const c = s[i];
    if (space.has(c)) {
      i++;
      continue;
    }
    if (expect === "colon") {
      if (c !== ":") return fail(i);
      expect = "value";
      i++;
      continue;
    }
    if (expect === "commaOrEnd") {
      const top = stack[stack.length - 1];
      if (c === ",") {
        expect = top.kind === "o" ? "key" : "value";
        i++;
        continue;
      }
      if ((c === "}" && top.kind === "o") || (c === "]" && top.kind === "a")) {
        stack.pop();
        if (top.kind === "o") objects.push([top.start, i + 1]);
        i++;
        if (stack.length === 0) return { end: i, ok: true };
        expect = "commaOrEnd";
        continue;
      }
      return fail(i);
    }
    if ((expect === "keyOrEnd" && c === "}") || (expect === "valueOrEnd" && c === "]")) {
      const top = stack.pop()!;
      if (top.kind === "o") objects.push([top.start, i + 1]);
      i++;
      if (stack.length === 0) return { end: i, ok: true };
      expect = "commaOrEnd";
      continue;
    }
    if (expect === "key" || expect === "keyOrEnd") {
      if (c !== '"') return fail(i);
      const end = scanString(s, i);
      if (end < 0) return fail(s.length);
      i = end;
      expect = "colon";
      continue;
    }
    // a value
    if (c === "{" || c === "[") {
      stack.push({ kind: c === "{" ? "o" : "a", start: i });
      expect = c === "{" ? "keyOrEnd" : "valueOrEnd";
      i++;
      continue;
    }
    let end: number;
    if (c === '"') {
      end = scanString(s, i);
      if (end < 0) return fail(s.length);
    } else if (s.startsWith("true", i)) {
      end = i + 4;
    } else if (s.startsWith("false", i)) {
      end = i + 5;
    } else if (s.startsWith("null", i)) {
      end = i + 4;
    } else if (numberChars.test(c)) {
      end = i;
      while (end < s.length && numberChars.test(s[end])) end++;
      if (!numberText.test(s.slice(i, end))) return fail(i);
    } else {
      return fail(i);
    }
    if (stack.length === 0) return { end, ok: true };
    i = end;
    expect = afterValue();
  }
  return fail(s.length);
}

// The index after the string literal that starts at `i`, or -1 when it never closes.
function scanString(s: string, i: number): number {
  for (let j = i + 1; j < s.length; j++) {
    const c = s[j];
    if (c === '"') return j + 1;
    if (c === "\\") j++;
    else if (c < " ") return -1;
  }
  return -1;
}

// The first JSON object in the model's text: it may come bare, inside a code fence or among
// prose. One pass: an object that breaks off at some character cannot be completed by any
// later one, so the search goes on from there, or takes the first object that closed inside.
export function firstObjectIn(text: string): Record<string, unknown> | null {
  let i = text.indexOf("{");
  while (i >= 0) {
    const inner: [number, number][] = [];
    const r = scanValue(text, i, inner);
    let span: [number, number] | undefined = r.ok ? [i, r.end] : undefined;
    for (const o of inner) if (!span || o[0] < span[0]) span = o;
    if (span) {
      try {
        const v = JSON.parse(text.slice(span[0], span[1]));
        if (v !== null && typeof v === "object" && !Array.isArray(v)) return v;
      } catch {
        // a string escape JSON refuses: read on
      }
    }
    i = text.indexOf("{", Math.max(r.end, i + 1));
  }
  return null;
}

// The fields of the service's reply, or null when it holds none.
export function fieldsOf(replyBody: string): Record<string, unknown> | null {
  let reply: unknown;
  try {
    reply = JSON.parse(replyBody);
  } catch {
    return null;
  }
  const content = (reply as { content?: unknown } | null)?.content;
  if (!Array.isArray(content)) return null;
  let text = "";
  for (const block of content) {
    if (block && typeof block === "object" && block.type === "text" && typeof block.text === "string") {
      text += block.text;
    }
  }
  const found = firstObjectIn(text);
  if (!found) return null;
  const fields: Record<string, unknown> = {};
  for (const key of keys) {
    const v = found[key];
    if (typeof v === "string") fields[key] = v.trim();
    else if (typeof v === "number") fields[key] = String(v);
  }
  if (Object.keys(fields).length === 0) return null;
  let type = String(fields.docType ?? "").toLowerCase();
  if (type === "license" || type === "driving_licence" || type === "driving_license") type = "licence";
  if (type !== "id" && type !== "passport" && type !== "licence") type = "unknown";
  fields.docType = type;
  if (typeof found.confidence === "number") fields.confidence = found.confidence;
  return fields;
}
