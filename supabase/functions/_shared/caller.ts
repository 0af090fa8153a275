// Who calls, as the auth service knows them: the official client asks it about the token.
import { createClient, type SupabaseClient } from "npm:@supabase/supabase-js@2.109.0";
import { bearerOf, env, publishableKey, Refusal, signInFirst } from "./reply.ts";

const clientOptions = {
  auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
};

let anonClient: SupabaseClient | undefined;

// Asks with the project's public key, as the application would.
export function projectClient(): SupabaseClient {
  anonClient ??= createClient(env("SUPABASE_URL"), publishableKey(), clientOptions);
  return anonClient;
}

export type Caller = { id: string } | { refusal: Refusal; gone: boolean };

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
