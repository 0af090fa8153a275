-- The auth schema as a hosted project has it: the users table (close to the one the
-- auth service keeps) and the helpers that row rules use to know the caller. A hosted
-- project brings its own, and then this file leaves it alone.
--
-- pgcrypto lives in the schema "extensions", as on a hosted project. Code that runs with
-- a default search_path calls it qualified:
--   extensions.crypt(password, extensions.gen_salt('bf', 10))   -- hash
--   encrypted_password = extensions.crypt(password, encrypted_password)   -- check
create schema if not exists extensions;
create extension if not exists pgcrypto with schema extensions;
grant usage on schema extensions to anon, authenticated, service_role;

create schema if not exists auth;

do $do$
begin
    if to_regclass('auth.users') is not null then
        return;
    end if;

    create table auth.users (
        instance_id uuid,
        id uuid primary key default gen_random_uuid(),
        aud varchar(255) not null default 'authenticated',
        role varchar(255) not null default 'authenticated',
        email varchar(255),
        encrypted_password varchar(255),
        email_confirmed_at timestamptz,
        invited_at timestamptz,
        confirmation_token varchar(255) not null default '',
        confirmation_sent_at timestamptz,
        recovery_token varchar(255) not null default '',
        recovery_sent_at timestamptz,
        email_change_token_new varchar(255) not null default '',
        email_change varchar(255) not null default '',
        email_change_sent_at timestamptz,
        email_change_token_current varchar(255) not null default '',
        email_change_confirm_status smallint not null default 0
            check (email_change_confirm_status between 0 and 2),
        last_sign_in_at timestamptz,
        raw_app_meta_data jsonb not null default '{}'::jsonb,
        raw_user_meta_data jsonb not null default '{}'::jsonb,
        is_super_admin boolean,
        phone text unique,
        phone_confirmed_at timestamptz,
        phone_change text not null default '',
        phone_change_token varchar(255) not null default '',
        phone_change_sent_at timestamptz,
        confirmed_at timestamptz generated always as (least(email_confirmed_at, phone_confirmed_at)) stored,
        banned_until timestamptz,
        reauthentication_token varchar(255) not null default '',
        reauthentication_sent_at timestamptz,
        is_sso_user boolean not null default false,
        is_anonymous boolean not null default false,
        deleted_at timestamptz,
        created_at timestamptz not null default now(),
        updated_at timestamptz not null default now()
    );
    comment on table auth.users is 'Accounts; passwords as bcrypt hashes (pgcrypto).';

    -- One account per mailbox, whatever the letter case.
    create unique index users_email_partial_key on auth.users (lower(email)) where is_sso_user = false;
    create index users_instance_id_idx on auth.users (instance_id);
    create index users_is_anonymous_idx on auth.users (is_anonymous);
    -- Links in mails carry these tokens: looked up by value.
    create index users_confirmation_token_idx on auth.users (confirmation_token) where confirmation_token <> '';
    create index users_recovery_token_idx on auth.users (recovery_token) where recovery_token <> '';

    -- The caller, from the claims the server sets per transaction. After a transaction-local
    -- set_config the setting reads '' (not null) on a reused connection, hence nullif.
    create function auth.jwt() returns jsonb language sql stable as $fn$
        select coalesce(nullif(current_setting('request.jwt.claim', true), ''),
                        nullif(current_setting('request.jwt.claims', true), ''))::jsonb
    $fn$;

    create function auth.uid() returns uuid language sql stable as $fn$
        select coalesce(nullif(current_setting('request.jwt.claim.sub', true), ''),
                        (nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'sub'))::uuid
    $fn$;

    create function auth.role() returns text language sql stable as $fn$
        select coalesce(nullif(current_setting('request.jwt.claim.role', true), ''),
                        (nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'role'))::text
    $fn$;

    create function auth.email() returns text language sql stable as $fn$
        select coalesce(nullif(current_setting('request.jwt.claim.email', true), ''),
                        (nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'email'))::text
    $fn$;

    -- The API roles may call the helpers but read no table of this schema.
    revoke all on schema auth from public;
    grant usage on schema auth to anon, authenticated, service_role;
    revoke all on all tables in schema auth from public, anon, authenticated, service_role;
    grant execute on function auth.jwt(), auth.uid(), auth.role(), auth.email()
        to anon, authenticated, service_role;
end
$do$;
