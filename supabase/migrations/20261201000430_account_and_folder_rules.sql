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
