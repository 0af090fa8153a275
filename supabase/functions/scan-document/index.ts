// "scan-document": reads a photo of an identity card, passport or driving licence through
// the AI service (its Messages interface) and answers the fields it found. Neither the
// photo nor the key is ever logged.
import { callerOf } from "../_shared/caller.ts";
import { bearerOf, env, jsonObject, refuse, reply, rpcAsCaller, serve, signInFirst, text } from "../_shared/reply.ts";
import { fieldsOf } from "./reading.ts";

const instruction =
  "You read identity documents for a car-rental company in Albania. The image shows an identity card, a " +
  "passport or a driving licence (or something else). Answer with one JSON object and nothing else, with " +
  "these keys, each a string (empty when not readable):\n" +
  '"docType": "id" (identity card), "passport", "licence" (driving licence) or "unknown" (not such a ' +
  "document, or unreadable);\n" +
  '"name": the holder\'s full name, given names first;\n' +
  '"docNo": the document number;\n' +
  '"birth": date of birth as YYYY-MM-DD;\n' +
  '"nationality": the nationality;\n' +
  '"license": the driving licence number (licences only);\n' +
  '"licenseExpiry": the licence\'s expiry date as YYYY-MM-DD (licences only);\n' +
  '"docExpiry": the document\'s expiry date as YYYY-MM-DD;\n' +
  '"licenseCategories": the licence categories, e.g. "B";\n' +
  '"address": the holder\'s address;\n' +
  '"notes": a short remark in Albanian when something could not be read, else empty;\n' +
  '"confidence": a number from 0 to 1 for how sure the reading is.';

const mimes = new Set(["image/jpeg", "image/png", "image/webp", "image/gif"]);
const base64 = /^[A-Za-z0-9+/]*={0,2}$/;
const maxReply = 8 * 1024 * 1024;

// Readings per account and day: the function's setting SCAN_DOCUMENT_DAILY_LIMIT (0: none).
function dailyLimit(): number {
  const n = Number.parseInt(env("SCAN_DOCUMENT_DAILY_LIMIT") || "200", 10);
  return Number.isFinite(n) && n >= 0 ? n : 200;
}

// The service's reply as text, at most maxReply bytes; null when it is larger.
async function replyText(res: Response): Promise<string | null> {
  const reader = res.body?.getReader();
  if (!reader) return "";
  const parts: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > maxReply) {
      await reader.cancel();
      return null;
    }
    parts.push(value);
  }
  const all = new Uint8Array(size);
  let at = 0;
  for (const p of parts) {
    all.set(p, at);
    at += p.length;
  }
  return new TextDecoder().decode(all);
}

async function handle(req: Request): Promise<Response> {
  const caller = await callerOf(req);
  if ("refusal" in caller) throw caller.refusal;
  const body = await jsonObject(req);
  const image = text(body, "image");
  const mime = text(body, "mime");
  if (!mimes.has(mime)) return refuse(400, "Fotoja duhet të jetë JPEG, PNG ose WebP.");
  if (image.length === 0 || image.length % 4 !== 0 || !base64.test(image)) {
    return refuse(400, "Fotoja nuk mund të lexohet. Provoni një foto tjetër.");
  }
  const key = env("ANTHROPIC_API_KEY");
  if (!key) return refuse(503, "Leximi automatik i dokumenteve nuk është aktivizuar në server.");
  // The AI key is the operator's: only the staff of an active company read documents, each
  // account at most the day's limit of times.
  const verdict = await rpcAsCaller(bearerOf(req), "scan_document_allow", { per_day: dailyLimit() });
  if (verdict === undefined || verdict === "sign_in") return refuse(401, signInFirst);
  if (verdict === "no_company") {
    return refuse(403, "Leximi i dokumenteve është vetëm për stafin e një kompanie aktive.");
  }
  if (verdict === "limited") {
    return refuse(429, "Keni arritur kufirin e leximeve të dokumenteve për sot. Provoni përsëri nesër.");
  }
  if (verdict !== "ok") throw new Error(`scan_document_allow: ${verdict}`);

  const message = {
    model: env("ANTHROPIC_MODEL") || "claude-sonnet-4-5",
    max_tokens: 1024,
    messages: [{
      role: "user",
      content: [
        { type: "image", source: { type: "base64", media_type: mime, data: image } },
        { type: "text", text: instruction },
      ],
    }],
  };
  let answer: Response;
  let answerText: string | null;
  try {
    answer = await fetch(env("ANTHROPIC_API_URL") || "https://api.anthropic.com/v1/messages", {
      method: "POST",
      headers: { "content-type": "application/json", "x-api-key": key, "anthropic-version": "2023-06-01" },
      body: JSON.stringify(message),
      signal: AbortSignal.timeout(60_000),
    });
    answerText = await replyText(answer);
  } catch (e) {
    const why = e instanceof Error ? e.message : String(e);
    console.error(`scan-document: no answer from the AI service: ${why.replaceAll(key, "***")}`);
    return refuse(502, "Shërbimi i leximit nuk u arrit. Provoni përsëri më vonë.");
  }
  if (answer.status === 400 || answer.status === 413) {
    return refuse(422, "Fotoja nuk mund të lexohet. Provoni një foto më të qartë, me gjithë dokumentin.");
  }
  if (answer.status < 200 || answer.status > 299) {
    console.error(`scan-document: the AI service answered ${answer.status}`);
    return refuse(
      502,
      `Shërbimi i leximit dështoi (gabim ${answer.status}). Provoni përsëri më vonë.`,
    );
  }
  const fields = answerText === null ? null : fieldsOf(answerText);
  if (!fields) {
    return refuse(502, "Shërbimi i leximit ktheu një përgjigje që nuk kuptohet. Provoni përsëri.");
  }
  return reply(200, { fields });
}

serve("scan-document", handle);
