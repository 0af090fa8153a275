-- A sign-up of an address that nobody has confirmed yet starts that account over with the
-- latest sign-up's password and metadata, and so with the company that metadata names: only
-- whoever confirms from the mailbox knows the password that opens it. The account keeps its
-- id; the earlier sign-up's profile and company (when nobody else joined it) go.
create function private.signup_again(uid uuid, password text, meta jsonb) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
    u auth.users;
    old_company uuid;
begin
    select * into u from auth.users
    where id = uid and email_confirmed_at is null and deleted_at is null
    for update;
    if not found then
        return null;
    end if;
    select p.company_id into old_company from public.profiles p where p.id = uid and p.role = 'owner';
    delete from auth.users where id = uid;
    if old_company is not null
       and not exists (select 1 from public.profiles p where p.company_id = old_company) then
        delete from public.companies where id = old_company;
    end if;
    insert into auth.users (id, email, encrypted_password, raw_app_meta_data, raw_user_meta_data,
                            created_at)
    values (uid, u.email, extensions.crypt(password, extensions.gen_salt('bf', 10)),
            '{"provider": "email", "providers": ["email"]}'::jsonb, coalesce(meta, '{}'::jsonb),
            u.created_at);
    return (select auth.user_json(x) from auth.users x where x.id = uid);
end
$$;
revoke execute on function private.signup_again(uuid, text, jsonb) from public, anon, authenticated,
    service_role;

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
