-- Accounts as the hosted auth service keeps them.
--
-- A second sign-up of an address that waits for its confirmation changes nothing of the
-- account: it only sends the confirmation again. The links that each applied their own
-- sign-up's password go.
drop function if exists auth.confirm_signup_link(text, int);
drop function if exists auth.signup_again(uuid, text, jsonb, text);
drop table if exists auth.signup_links;

-- One spelling of an address: the lower-case form the service stores and compares. Rows
-- kept before in another spelling take it (the unique index on lower(email) keeps them apart).
update auth.users set email = lower(email) where email <> lower(email);

-- The PKCE flow: a sign-up or recovery that sent a code challenge gets a flow state; the mail
-- link then leads back with ?code=, and only the caller holding the verifier turns that code
-- into a session (POST /token?grant_type=pkce). The auth code is kept as its SHA-256 digest.
do $do$
begin
    if to_regclass('auth.flow_state') is not null then
        return;
    end if;
    create table auth.flow_state (
        id uuid primary key default gen_random_uuid(),
        user_id uuid references auth.users (id) on delete cascade,
        auth_code text not null,
        code_challenge_method text not null check (code_challenge_method in ('s256', 'plain')),
        code_challenge text not null,
        provider_type text not null,
        authentication_method text not null,
        auth_code_issued_at timestamptz,
        created_at timestamptz not null default now(),
        updated_at timestamptz not null default now()
    );
    create index flow_state_auth_code_idx on auth.flow_state (auth_code);
    create index flow_state_user_method_idx on auth.flow_state (user_id, authentication_method, created_at);
    revoke all on auth.flow_state from public, anon, authenticated, service_role;
end
$do$;
