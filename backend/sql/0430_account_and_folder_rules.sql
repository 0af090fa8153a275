-- Every sign-up of an address that nobody has confirmed yet has its own mail link, and a link
-- opens the account only with the password and data of the sign-up that sent it: only whoever
-- confirms from the mailbox knows the password that opens it, and a later sign-up ends
-- nobody's link. The first sign-up's link is the account's confirmation token; each later
-- one waits here.
create table private.signup_links (
    token_hash text primary key,
    user_id uuid not null references auth.users (id) on delete cascade,
    encrypted_password text not null,
    meta jsonb not null,
    sent_at timestamptz not null default now()
);
create index signup_links_user_id_idx on private.signup_links (user_id);
revoke all on private.signup_links from public, anon, authenticated, service_role;

-- A sign-up of an address whose account waits for its confirmation: the account stays as it
-- is, and this sign-up's password and data wait with its own link (token_hash), which alone
-- can apply them. False when the account is confirmed (or gone) by now.
create function private.signup_again(uid uuid, password text, meta jsonb, token_hash text) returns boolean
language plpgsql security definer set search_path = '' as $$
begin
    perform 1 from auth.users
    where id = uid and email_confirmed_at is null and deleted_at is null
    for update;
    if not found then
        return false;
    end if;
    delete from private.signup_links l where l.user_id = uid and l.sent_at < now() - interval '1 day';
    insert into private.signup_links (token_hash, user_id, encrypted_password, meta)
    values (token_hash, uid, extensions.crypt(password, extensions.gen_salt('bf', 10)), coalesce(meta, '{}'::jsonb));
    return true;
end
$$;
revoke execute on function private.signup_again(uuid, text, jsonb, text) from public, anon, authenticated,
    service_role;

-- Opens a pending account through a later sign-up's link: the account takes that sign-up's
-- password and data, and confirms. The owner keeps their company (under the name this
-- sign-up gave it), so nobody who joined it is left without owner. Answers the account, or
-- null when the link is unknown, too old, or its account is no longer waiting.
create function private.confirm_signup_link(link_hash text, hours int) returns uuid
language plpgsql security definer set search_path = '' as $$
declare
    l private.signup_links;
    p public.profiles;
    company_name text;
begin
    select * into l from private.signup_links s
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
        delete from private.signup_links s where s.user_id = l.user_id;
        return null;
    end if;
    company_name := btrim(coalesce(l.meta ->> 'company_name', ''));
    select * into p from public.profiles x where x.id = l.user_id;
    update public.profiles x set full_name = coalesce(l.meta ->> 'full_name', '') where x.id = l.user_id;
    if p.role = 'owner' and p.company_id is not null and company_name <> '' then
        update public.companies c set name = company_name where c.id = p.company_id;
    end if;
    delete from private.signup_links s where s.user_id = l.user_id;
    return l.user_id;
end
$$;
revoke execute on function private.confirm_signup_link(text, int) from public, anon, authenticated, service_role;

-- A profile's e-mail follows its account's (the trigger on auth.users); nobody writes it.
create or replace function private.guard_profile_update() returns trigger
language plpgsql set search_path = '' as $$
begin
    if current_user in ('anon', 'authenticated') and not private.is_admin()
       and (new.id is distinct from old.id
            or new.role is distinct from old.role
            or new.company_id is distinct from old.company_id
            or new.active is distinct from old.active) then
        raise exception 'only an administrator may change the role, company or active state of a profile'
            using errcode = 'insufficient_privilege', table = 'profiles';
    end if;
    if current_user in ('anon', 'authenticated') and not private.is_admin() and new.email is distinct from old.email then
        raise exception 'the e-mail of a profile follows its account'
            using errcode = 'insufficient_privilege', table = 'profiles';
    end if;
    return new;
end
$$;

-- A company folder has one spelling, the id as PostgreSQL writes it: "companies/<ID>/" in
-- upper case (or without dashes) names nobody's folder.
create function private.company_folder(name text) returns uuid
language plpgsql immutable set search_path = '' as $$
declare
    folder constant text := (storage.foldername(name))[2];
begin
    if (storage.foldername(name))[1] is distinct from 'companies' or folder is null
       or folder !~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' then
        return null;
    end if;
    return folder::uuid;
end
$$;
grant execute on function private.company_folder(text) to anon, authenticated, service_role;

drop policy photos_select on storage.objects;
drop policy photos_insert on storage.objects;
drop policy photos_update on storage.objects;
drop policy photos_delete on storage.objects;
create policy photos_select on storage.objects for select to authenticated
    using (bucket_id = 'photos' and private.can_access_company(private.company_folder(name)));
create policy photos_insert on storage.objects for insert to authenticated
    with check (bucket_id = 'photos' and private.can_access_company(private.company_folder(name)));
create policy photos_update on storage.objects for update to authenticated
    using (bucket_id = 'photos' and private.can_access_company(private.company_folder(name)))
    with check (bucket_id = 'photos' and private.can_access_company(private.company_folder(name)));
create policy photos_delete on storage.objects for delete to authenticated
    using (bucket_id = 'photos' and private.can_access_company(private.company_folder(name)));

-- The clean-up takes every spelling the earlier rule let in.
create or replace function private.remove_company_objects() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
    delete from storage.objects o
    where (storage.foldername(o.name))[1] = 'companies'
      and lower(replace(replace(replace((storage.foldername(o.name))[2], '-', ''), '{', ''), '}', ''))
          = replace(old.id::text, '-', '');
    return null;
end
$$;
