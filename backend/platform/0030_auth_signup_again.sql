-- The auth service's answer to a second sign-up. Every sign-up of an address that nobody has
-- confirmed yet has its own mail link, and a link opens the account only with the password
-- and data of the sign-up that sent it: only whoever confirms from the mailbox knows the
-- password that opens it, and a later sign-up ends nobody's link. The first sign-up's link is
-- the account's confirmation token; each later one waits here.
create table auth.signup_links (
    token_hash text primary key,
    user_id uuid not null references auth.users (id) on delete cascade,
    encrypted_password text not null,
    meta jsonb not null,
    sent_at timestamptz not null default now()
);
create index signup_links_user_id_idx on auth.signup_links (user_id);
revoke all on auth.signup_links from public, anon, authenticated, service_role;

-- A sign-up of an address whose account waits for its confirmation: the account stays as it
-- is, and this sign-up's password and data wait with its own link (token_hash), which alone
-- can apply them. False when the account is confirmed (or gone) by now.
create function auth.signup_again(uid uuid, password text, meta jsonb, token_hash text) returns boolean
language plpgsql security definer set search_path = '' as $$
begin
    perform 1 from auth.users
    where id = uid and email_confirmed_at is null and deleted_at is null
    for update;
    if not found then
        return false;
    end if;
    delete from auth.signup_links l where l.user_id = uid and l.sent_at < now() - interval '1 day';
    insert into auth.signup_links (token_hash, user_id, encrypted_password, meta)
    values (token_hash, uid, extensions.crypt(password, extensions.gen_salt('bf', 10)), coalesce(meta, '{}'::jsonb));
    return true;
end
$$;
revoke execute on function auth.signup_again(uuid, text, jsonb, text) from public, anon, authenticated,
    service_role;

-- Opens a pending account through a later sign-up's link: the account takes that sign-up's
-- password and data, and confirms. The owner keeps their company (under the name this
-- sign-up gave it), so nobody who joined it is left without owner. Answers the account, or
-- null when the link is unknown, too old, or its account is no longer waiting.
create function auth.confirm_signup_link(link_hash text, hours int) returns uuid
language plpgsql security definer set search_path = '' as $$
declare
    l auth.signup_links;
    member_role text;
    company uuid;
    company_name text;
begin
    select * into l from auth.signup_links s
    where s.token_hash = link_hash and s.sent_at > now() - hours * interval '1 hour'
    for update;
    if not found then
        return null;
    end if;
    update auth.users u
    set encrypted_password = l.encrypted_password, raw_user_meta_data = l.meta, confirmation_token = '',
        email_confirmed_at = now(), updated_at = now()
    where u.id = l.user_id and u.email_confirmed_at is null and u.deleted_at is null;
    if not found then
        delete from auth.signup_links s where s.user_id = l.user_id;
        return null;
    end if;
    company_name := btrim(coalesce(l.meta ->> 'company_name', ''));
    select x.role, x.company_id into member_role, company from public.profiles x where x.id = l.user_id;
    update public.profiles x set full_name = coalesce(l.meta ->> 'full_name', '') where x.id = l.user_id;
    if member_role = 'owner' and company is not null and company_name <> '' then
        update public.companies c set name = company_name where c.id = company;
    end if;
    delete from auth.signup_links s where s.user_id = l.user_id;
    return l.user_id;
end
$$;
revoke execute on function auth.confirm_signup_link(text, int) from public, anon, authenticated, service_role;
