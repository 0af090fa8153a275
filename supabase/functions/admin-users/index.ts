// "admin-users": account actions on behalf of an owner (the staff of their own company) or
// an administrator (everyone), and anybody's deletion of their own account. One procedure,
// called with the caller's own token, checks that token's account and judges the rights,
// and makes the changes the database makes (suspending, leaving) in the same call; what only
// the auth service does then goes through its admin interface, with the service key.
import {
  authAdmin,
  bearerOf,
  env,
  isUuid,
  jsonObject,
  publishableKey,
  refuse,
  reply,
  rpcAsCaller,
  serve,
  signInFirst,
  text,
} from "../_shared/reply.ts";
import { fileNames, removeCompanyFiles } from "./files.ts";

const notAllowed = "Nuk keni të drejtë për këtë veprim.";
const shortPassword = "Fjalëkalimi duhet të ketë të paktën 8 shenja.";
const noSuchUser = "Përdoruesi nuk u gjet.";

type Body = Record<string, unknown> | null;

// The procedure's refusals, for the actions on another account and for create_user.
const refusals: Record<string, [number, string]> = {
  not_in_charge: [403, notAllowed],
  no_target: [400, "Mungon përdoruesi (user_id)."],
  self: [403, "Llogarinë tuaj nuk mund ta ndryshoni këtu."],
  no_user: [404, noSuchUser],
  other_company: [403, "Mund të menaxhoni vetëm stafin e kompanisë suaj."],
  owner_only_admin: [403, "Vetëm administratori mund të ndryshojë llogarinë e një pronari."],
  no_profile: [404, "Përdoruesi nuk ka profil."],
};
const creationRefusals: Record<string, [number, string]> = {
  other_company: [403, "Mund të krijoni llogari vetëm për kompaninë tuaj."],
  owner_only_admin: [403, "Vetëm administratori krijon llogari pronari."],
  no_company: [404, "Kompania nuk u gjet."],
};

// Characters, not bytes or UTF-16 units.
function length(s: string): number {
  return [...s].length;
}

// The inputs of create_user that need no database, in the order they are reported.
function creationFault(body: Body): Response | null {
  const email = text(body, "email").trim();
  const role = text(body, "role");
  if (!email.includes("@") || email.length > 255 || /\s/.test(email)) {
    return refuse(400, "Email i pavlefshëm.");
  }
  if (length(text(body, "password")) < 8) return refuse(400, shortPassword);
  if (role !== "owner" && role !== "staff") return refuse(400, "Roli duhet të jetë pronar ose staf.");
  if (!isUuid(text(body, "company_id"))) return refuse(400, "Zgjidhni kompaninë e llogarisë.");
  return null;
}

async function createUser(body: Body): Promise<Response> {
  // The sign-up trigger reads the app metadata: the profile joins the company with the role.
  const { ok, code, data } = await authAdmin("POST", "users", {
    email: text(body, "email").trim(),
    password: text(body, "password"),
    email_confirm: true,
    user_metadata: { full_name: text(body, "full_name").trim() },
    app_metadata: { company_id: text(body, "company_id").toLowerCase(), role: text(body, "role") },
  });
  if (code === "email_exists") return refuse(409, "Ky email ka tashmë një llogari.");
  if (code === "weak_password") return refuse(400, shortPassword);
  if (!ok) return refuse(400, "Email i pavlefshëm.");
  if (!isUuid(data?.id)) throw new Error("auth admin POST users: no user id");
  return reply(200, { user_id: data.id });
}

// The company of the caller, whose token the procedure has just accepted.
async function companyOf(token: string): Promise<string> {
  const r = await fetch(`${env("SUPABASE_URL")}/rest/v1/rpc/account_company`, {
    method: "POST",
    headers: {
      apikey: publishableKey(),
      Authorization: `Bearer ${token}`,
      "Content-Type": "application/json",
    },
    body: "{}",
  });
  const company = r.status === 200 ? JSON.parse(await r.text()) : null;
  if (!isUuid(company)) throw new Error(`account_company: ${r.status}`);
  return company;
}

async function handle(req: Request): Promise<Response> {
  const token = bearerOf(req);
  if (!token) return refuse(401, signInFirst);
  const body = await jsonObject(req);
  const action = typeof body?.action === "string" ? body.action : null;
  const named = text(body, "user_id");
  const company = text(body, "company_id");
  const args = {
    action,
    target: isUuid(named) ? named : null,
    make_active: action === "set_active" && typeof body?.active === "boolean" ? body.active : null,
    company: isUuid(company) ? company.toLowerCase() : null,
    new_role: text(body, "role") || null,
    password: action === "delete_self" ? text(body, "password") : null,
  };
  let verdict = await rpcAsCaller(token, "account_manage", args);
  if (verdict === undefined || verdict === "sign_in") return refuse(401, signInFirst);
  if (typeof verdict !== "string") throw new Error("account_manage: no verdict");
  if (action === null) return refuse(400, "Kërkesë e pavlefshme: mungon veprimi.");
  if (verdict === "gone") return refuse(401, "Llogaria juaj nuk ekziston më.");

  if (action === "delete_self" || action === "delete_company") {
    if (verdict === "wrong_password") return refuse(403, "Fjalëkalimi nuk është i saktë.");
    if (verdict === "not_in_charge") return refuse(403, notAllowed);
    if (action === "delete_company" && !args.company) return refuse(400, "Mungon kompania (company_id).");
    // The company's files go first, through the storage service; the procedure deletes the
    // rows only once none is left. Files added meanwhile are removed on the next round.
    let total = 0;
    let whose = args.company ?? "";
    for (let round = 0; verdict === "files_left" && round < 3; round++) {
      if (!whose) whose = await companyOf(token);
      total = Math.max(total, await removeCompanyFiles(whose));
      verdict = await rpcAsCaller(token, "account_manage", args);
    }
    if (verdict === "files_left") {
      const left = (await fileNames(whose)).length;
      return reply(502, {
        error: `Skedarët e kompanisë nuk u fshinë të gjithë: mbetën ${left} nga ${Math.max(total, left)}. ` +
          "Asgjë tjetër nuk u fshi; provoni përsëri.",
        files_left: left,
      });
    }
    if (verdict === undefined || verdict === "sign_in") return refuse(401, signInFirst);
    if (verdict === "gone") return refuse(401, "Llogaria juaj nuk ekziston më.");
    // Deleting a company that is already gone changes nothing, and says so.
    if (verdict === "no_company") return reply(200, { ok: true, company_deleted: false });
    if (verdict !== "deleted" && verdict !== "company_deleted") throw new Error(`account_manage: ${verdict}`);
    return reply(200, { ok: true, company_deleted: verdict === "company_deleted" });
  }
  if (!["create_user", "set_password", "set_active", "delete_user"].includes(action)) {
    return refuse(400, "Veprim i panjohur: " + action);
  }
  // Everything else is for those in charge of accounts.
  if (verdict === "not_in_charge") return refuse(403, notAllowed);
  if (action === "create_user") {
    const fault = creationFault(body);
    if (fault) return fault;
    const refusal = creationRefusals[verdict];
    if (refusal) return refuse(...refusal);
    if (verdict !== "ok") throw new Error(`account_manage: ${verdict}`);
    return await createUser(body);
  }

  const refusal = refusals[verdict];
  if (refusal) return refuse(...refusal);
  if (verdict !== "ok") throw new Error(`account_manage: ${verdict}`);
  // One spelling for the auth service: "ABC…" names the same account as "abc…".
  const them = named.toLowerCase();

  if (action === "set_password") {
    const password = text(body, "password");
    if (length(password) < 8) return refuse(400, shortPassword);
    const { ok } = await authAdmin("PUT", `users/${them}`, { password });
    return ok ? reply(200, { ok: true }) : refuse(404, noSuchUser);
  }
  if (action === "set_active") {
    // The procedure made the change (and ended the sessions of a suspended account).
    if (typeof body?.active !== "boolean") {
      return refuse(400, 'Mungon vlera "active" (true ose false).');
    }
    return reply(200, { ok: true });
  }
  // delete_user
  const { ok } = await authAdmin("DELETE", `users/${them}`, { should_soft_delete: false });
  return ok ? reply(200, { ok: true }) : refuse(404, noSuchUser);
}

serve("admin-users", handle);
