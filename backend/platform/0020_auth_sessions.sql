-- What the auth service keeps besides the accounts: sign-in sessions and their refresh
-- tokens. Refresh tokens, like the one-time tokens of mail links in auth.users
-- (confirmation_token, recovery_token), are kept only as SHA-256 digests (hex), so a copy
-- of these tables signs nobody in.
--
-- These serve kavlo-backend's own auth service. A hosted project's auth service brings its
-- own sessions, and then this file leaves the schema alone.
do $do$
begin
    if to_regclass('auth.sessions') is not null then
        return;
    end if;

    create table auth.sessions (
        id uuid primary key default gen_random_uuid(),
        user_id uuid not null references auth.users (id) on delete cascade,
        aal text not null default 'aal1',
        method text not null default 'password', -- how it began: password or otp (a mail link)
        created_at timestamptz not null default now(),
        updated_at timestamptz not null default now(),
        refreshed_at timestamptz
    );
    create index sessions_user_id_idx on auth.sessions (user_id);

    -- A refresh token is spent (revoked) by the refresh that replaces it; presenting a spent
    -- one again ends its whole session, since only a stolen copy is used twice.
    create table auth.refresh_tokens (
        id bigserial primary key,
        token_hash text not null unique,
        user_id uuid not null references auth.users (id) on delete cascade,
        session_id uuid not null references auth.sessions (id) on delete cascade,
        revoked boolean not null default false,
        created_at timestamptz not null default now(),
        updated_at timestamptz not null default now()
    );
    create index refresh_tokens_session_id_idx on auth.refresh_tokens (session_id);

    revoke all on auth.sessions, auth.refresh_tokens from public, anon, authenticated, service_role;

    -- Instants as the auth service writes them: UTC with microseconds.
    create function auth.iso_time(t timestamptz) returns text language sql immutable as $fn$
        select to_char(t at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"')
    $fn$;

    -- The user object of the auth API. Instants that are not set are left out, as the hosted
    -- service leaves them out.
    create function auth.user_json(u auth.users) returns jsonb language sql stable as $fn$
        select jsonb_build_object(
                   'id', u.id,
                   'aud', u.aud,
                   'role', u.role,
                   'email', coalesce(u.email, ''),
                   'phone', coalesce(u.phone, ''),
                   'app_metadata', u.raw_app_meta_data,
                   'user_metadata', u.raw_user_meta_data,
                   'identities',
                   case when u.email is null then '[]'::jsonb
                        else jsonb_build_array(jsonb_strip_nulls(jsonb_build_object(
                            'identity_id', u.id,
                            'id', u.id,
                            'user_id', u.id,
                            'identity_data', jsonb_build_object(
                                'email', u.email, 'sub', u.id::text,
                                'email_verified', u.email_confirmed_at is not null, 'phone_verified', false),
                            'provider', 'email',
                            'last_sign_in_at', auth.iso_time(u.last_sign_in_at),
                            'created_at', auth.iso_time(u.created_at),
                            'updated_at', auth.iso_time(u.updated_at),
                            'email', u.email)))
                   end,
                   'created_at', auth.iso_time(u.created_at),
                   'updated_at', auth.iso_time(u.updated_at),
                   'is_anonymous', u.is_anonymous)
               || jsonb_strip_nulls(jsonb_build_object(
                   'email_confirmed_at', auth.iso_time(u.email_confirmed_at),
                   'confirmed_at', auth.iso_time(u.confirmed_at),
                   'confirmation_sent_at', auth.iso_time(u.confirmation_sent_at),
                   'recovery_sent_at', auth.iso_time(u.recovery_sent_at),
                   'invited_at', auth.iso_time(u.invited_at),
                   'last_sign_in_at', auth.iso_time(u.last_sign_in_at),
                   'banned_until', auth.iso_time(u.banned_until),
                   'deleted_at', auth.iso_time(u.deleted_at)))
    $fn$;
end
$do$;
