// "admin-users": account actions on behalf of an owner (the staff of their own company) or
// an administrator (everyone), and anybody's deletion of their own account. The rights are
// checked here; the changes then go through the auth service's admin interface and the
// project's own procedures, with the service key.
import {
  adminClient,
  adminTables,
  callerOf,
  isUuid,
  jsonObject,
  refuse,
  reply,
  serve,
  text,
} from "../_shared/reply.ts";

const notAllowed = "Nuk keni të drejtë për këtë veprim.";
const shortPassword = "Fjalëkalimi duhet të ketë të paktën 8 shenja.";
const noSuchUser = "Përdoruesi nuk u gjet.";

type Facts = {
  is_admin: boolean;
  role: string | null;
  company_id: string | null;
  profile_active: boolean;
  company_active: boolean;
};

type Body = Record<string, unknown> | null;

// Nothing when there is no such account.
async function factsOf(id: string): Promise<Facts | null> {
  const { data, error } = await adminTables().rpc("account_facts", { uid: id });
  if (error) throw new Error(`account_facts: ${error.message}`);
  return Array.isArray(data) && data.length > 0 ? data[0] as Facts : null;
}

function isOwnerInCharge(f: Facts): boolean {
  return f.role === "owner" && f.profile_active && f.company_active && !!f.company_id;
}

// Characters, not bytes or UTF-16 units.
function length(s: string): number {
  return [...s].length;
}

function authCode(error: unknown): string {
  return (error as { code?: string } | null)?.code ?? "";
}

async function deleteSelf(me: string, body: Body): Promise<Response> {
  const { data, error } = await adminTables().rpc("account_delete_self", {
    uid: me,
    password: text(body, "password"),
  });
  if (error) throw new Error(`account_delete_self: ${error.message}`);
  if (!data?.ok) return refuse(403, "Fjalëkalimi nuk është i saktë.");
  return reply(200, { ok: true, company_deleted: data.company_deleted === true });
}

async function createUser(me: Facts, body: Body): Promise<Response> {
  const email = text(body, "email").trim();
  const password = text(body, "password");
  const role = text(body, "role");
  const company = text(body, "company_id");
  if (!email.includes("@") || email.length > 255 || /\s/.test(email)) {
    return refuse(400, "Email i pavlefshëm.");
  }
  if (length(password) < 8) return refuse(400, shortPassword);
  if (role !== "owner" && role !== "staff") return refuse(400, "Roli duhet të jetë pronar ose staf.");
  if (!isUuid(company)) return refuse(400, "Zgjidhni kompaninë e llogarisë.");
  if (!me.is_admin) {
    if (company !== me.company_id) {
      return refuse(403, "Mund të krijoni llogari vetëm për kompaninë tuaj.");
    }
    if (role !== "staff") return refuse(403, "Vetëm administratori krijon llogari pronari.");
  }
  const found = await adminTables().from("companies").select("id").eq("id", company).maybeSingle();
  if (found.error) throw new Error(`companies: ${found.error.message}`);
  if (!found.data) return refuse(404, "Kompania nuk u gjet.");
  // The sign-up trigger reads the app metadata: the profile joins the company with the role.
  const { data, error } = await adminClient().auth.admin.createUser({
    email,
    password,
    email_confirm: true,
    user_metadata: { full_name: text(body, "full_name").trim() },
    app_metadata: { company_id: company, role },
  });
  if (error) {
    if (authCode(error) === "email_exists") return refuse(409, "Ky email ka tashmë një llogari.");
    if (authCode(error) === "weak_password") return refuse(400, shortPassword);
    if (!error.status) throw error;
    return refuse(400, "Email i pavlefshëm.");
  }
  return reply(200, { user_id: data.user.id });
}

// The account the bearer token names, unverified: only to ask about it while the auth service
// checks the token.
function claimedSubject(req: Request): string {
  const token = (req.headers.get("Authorization") ?? "").replace(/^Bearer\s+/i, "");
  try {
    const payload = token.split(".")[1].replaceAll("-", "+").replaceAll("_", "/");
    const sub = JSON.parse(atob(payload)).sub;
    return isUuid(sub) ? sub.toLowerCase() : "";
  } catch {
    return "";
  }
}

async function handle(req: Request): Promise<Response> {
  const claimed = claimedSubject(req);
  const body = await jsonObject(req);
  const named = text(body, "user_id");
  const target = isUuid(named) ? named.toLowerCase() : "";
  // The token check and both accounts' facts at once; the facts count only for the account
  // the auth service then names.
  const [caller, claimedFacts, targetFacts] = await Promise.all([
    callerOf(req),
    claimed ? factsOf(claimed) : Promise.resolve(null),
    target && target !== claimed ? factsOf(target) : Promise.resolve(null),
  ]);
  if ("refusal" in caller && !caller.gone) throw caller.refusal;
  const action = body?.action;
  if (typeof action !== "string") return refuse(400, "Kërkesë e pavlefshme: mungon veprimi.");
  if ("refusal" in caller) throw caller.refusal;
  const me = caller.id;
  const myFacts = me.toLowerCase() === claimed ? claimedFacts : await factsOf(me);
  if (!myFacts) return refuse(401, "Llogaria juaj nuk ekziston më.");

  if (action === "delete_self") return await deleteSelf(me, body);
  if (!["create_user", "set_password", "set_active", "delete_user"].includes(action)) {
    return refuse(400, "Veprim i panjohur: " + action);
  }
  // Everything else is for those in charge of accounts.
  if (!myFacts.is_admin && !isOwnerInCharge(myFacts)) return refuse(403, notAllowed);
  if (action === "create_user") return await createUser(myFacts, body);

  if (!target) return refuse(400, "Mungon përdoruesi (user_id).");
  // One spelling for the comparison: "ABC…" names the same account as "abc…".
  const them = target;
  if (them === me.toLowerCase()) return refuse(403, "Llogarinë tuaj nuk mund ta ndryshoni këtu.");
  const theirs = them !== claimed ? targetFacts : await factsOf(them);
  if (!theirs) return refuse(404, noSuchUser);
  if (!myFacts.is_admin) {
    if (theirs.company_id !== myFacts.company_id) {
      return refuse(403, "Mund të menaxhoni vetëm stafin e kompanisë suaj.");
    }
    if (theirs.role === "owner" || theirs.is_admin) {
      return refuse(403, "Vetëm administratori mund të ndryshojë llogarinë e një pronari.");
    }
  }

  if (action === "set_password") {
    const password = text(body, "password");
    if (length(password) < 8) return refuse(400, shortPassword);
    const { error } = await adminClient().auth.admin.updateUserById(them, { password });
    if (error) {
      if (!error.status) throw error;
      return refuse(404, noSuchUser);
    }
    return reply(200, { ok: true });
  }
  if (action === "set_active") {
    const active = body?.active;
    if (typeof active !== "boolean") {
      return refuse(400, 'Mungon vlera "active" (true ose false).');
    }
    // Suspending also ends the account's sessions.
    const { data, error } = await adminTables().rpc("account_set_active", {
      uid: them,
      is_active: active,
    });
    if (error) throw new Error(`account_set_active: ${error.message}`);
    if (data !== true) return refuse(404, "Përdoruesi nuk ka profil.");
    return reply(200, { ok: true });
  }
  // delete_user
  const { error } = await adminClient().auth.admin.deleteUser(them);
  if (error) {
    if (!error.status) throw error;
    return refuse(404, noSuchUser);
  }
  return reply(200, { ok: true });
}

serve("admin-users", handle);
