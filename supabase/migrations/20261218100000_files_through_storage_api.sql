-- Files go through the Storage API: the hosted service refuses every delete of storage.objects
-- in SQL (and one allowed there would leave the bytes in the object store). So "admin-users"
-- removes a company's files with the storage service first, and only then are the rows deleted;
-- a company that still has files cannot be deleted at all.

drop trigger remove_company_objects on public.companies;
drop function private.remove_company_objects();

-- The stored files of a company's folder, in every spelling an earlier rule let in
-- ("companies/<ID>/" in upper case, without dashes, in braces).
create function private.company_file_names(company uuid) returns setof text
language sql stable security definer set search_path = '' as $$
    select o.name from storage.objects o
    where o.bucket_id = 'photos'
      and (storage.foldername(o.name))[1] = 'companies'
      and lower(replace(replace(replace((storage.foldername(o.name))[2], '-', ''), '{', ''), '}', ''))
          = replace(company::text, '-', '')
$$;
revoke execute on function private.company_file_names(uuid) from public, anon, authenticated;

-- What the function removes through the Storage API before it deletes the company.
create function public.company_files(company uuid) returns setof text
language sql stable security definer set search_path = '' as $$
    select * from private.company_file_names(company)
$$;
revoke execute on function public.company_files(uuid) from public, anon, authenticated;
grant execute on function public.company_files(uuid) to service_role;

-- The caller's company, whose files the function removes when its only owner leaves.
create function public.account_company() returns uuid
language sql stable set search_path = '' as $$
    select private.profile_company()
$$;
revoke execute on function public.account_company() from public, anon;
grant execute on function public.account_company() to authenticated;

-- Deleting a company whose files are still stored would keep them forever.
create function private.refuse_company_with_files() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
    if exists (select 1 from private.company_file_names(old.id)) then
        raise exception 'company % still has stored files', old.id
            using errcode = 'foreign_key_violation', table = 'companies',
                  hint = 'Remove them through the Storage API first.';
    end if;
    return old;
end
$$;
create trigger refuse_company_with_files before delete on public.companies
    for each row execute function private.refuse_company_with_files();

-- The only owner leaving takes the company with them, once its files are gone; until then
-- nothing changes and the answer says files_left.
create or replace function private.account_delete_self(uid uuid, password text) returns jsonb
language plpgsql set search_path = '' as $$
declare
    me record;
    company uuid;
    member uuid;
    wipe boolean := false;
begin
    select u.encrypted_password, p.role, p.company_id into me
    from auth.users u left join public.profiles p on p.id = u.id
    where u.id = uid and u.deleted_at is null
    for update of u;
    if not found or me.encrypted_password is null or password is null or password = ''
       or me.encrypted_password <> extensions.crypt(password, me.encrypted_password) then
        return jsonb_build_object('ok', false);
    end if;
    company := me.company_id;
    if me.role = 'owner' and company is not null then
        -- Locks the company so that two owners leaving at once cannot both think the other stays.
        perform 1 from public.companies c where c.id = company for update;
        wipe := not exists (select 1 from public.profiles p
                            where p.company_id = company and p.role = 'owner' and p.id <> uid);
    end if;
    if wipe then
        if exists (select 1 from private.company_file_names(company)) then
            return jsonb_build_object('ok', true, 'files_left', true, 'company', company);
        end if;
        for member in
            select p.id from public.profiles p
            where p.company_id = company and p.id <> uid
              and not exists (select 1 from public.admins a where a.user_id = p.id)
        loop
            perform private.account_delete(member);
        end loop;
        delete from public.companies c where c.id = company;
    end if;
    perform private.account_delete(uid);
    return jsonb_build_object('ok', true, 'company_deleted', wipe, 'files_left', false);
end
$$;
revoke all on function private.account_delete_self(uuid, text) from public, anon, authenticated, service_role;

-- What "admin-users" asks with the caller's own token, so that one call answers who the
-- caller is, whether they may act on that account, and for "set_active" makes the change.
-- The caller is auth.uid(): the token the REST interface checked. The answer is one word,
-- the first refusal in the order the function reports them:
--   sign_in          the token's session ended, or the account is banned
--   gone             the account no longer exists
--   unknown          no such action (answered after the caller is known)
--   wrong_password   delete_self with a password that is not the account's
--   deleted, company_deleted   delete_self done, with or without the caller's company
--   files_left       delete_self or delete_company whose company still has stored files:
--                    nothing was changed; they go through the Storage API first
--   no_company       delete_company of a company that does not exist (or no longer)
--   not_in_charge    neither an administrator nor the active owner of an active company
--   no_target        the account to act on is missing
--   self             the caller's own account (only "delete_self" acts on it)
--   no_user          no such account
--   other_company    an owner acting outside their company
--   owner_only_admin an owner acting on an owner or administrator, or creating an owner
--   no_company       create_user for a company that does not exist
--   no_profile       set_active on an account without a profile
--   ok               allowed; for set_active with a value, done
-- The changes the auth service makes itself (passwords, new and deleted accounts of others)
-- stay with its admin interface: this only judges them. Leaving, the caller's own account
-- goes here, after its password.
create or replace function public.account_manage(action text default null, target uuid default null,
                                      make_active boolean default null, company uuid default null,
                                      new_role text default null, password text default null)
returns text
language plpgsql security definer set search_path = '' as $$
declare
    me constant uuid := auth.uid();
    my_session constant text := auth.jwt() ->> 'session_id';
    changes constant boolean := action = 'set_active' and make_active is not null;
    caller record;
    mine record;
    theirs record;
    result jsonb;
begin
    if me is null or auth.role() is distinct from 'authenticated' then
        return 'sign_in';
    end if;
    -- As the auth service's own check of a token.
    select coalesce(u.banned_until > now(), false) as banned,
           my_session is null
               or exists (select 1 from auth.sessions s where s.id::text = my_session and s.user_id = u.id) as live
    into caller
    from auth.users u where u.id = me and u.deleted_at is null;
    if not found then
        return 'gone';
    end if;
    if caller.banned or not caller.live then
        return 'sign_in';
    end if;
    if action is null then
        return 'ok';
    end if;
    if action = 'delete_self' then
        result := private.account_delete_self(me, password);
        if not (result ->> 'ok')::boolean then
            return 'wrong_password';
        end if;
        if (result ->> 'files_left')::boolean then
            return 'files_left';
        end if;
        return case when (result ->> 'company_deleted')::boolean then 'company_deleted' else 'deleted' end;
    end if;
    if action = 'delete_company' then
        if not exists (select 1 from public.admins a where a.user_id = me) then
            return 'not_in_charge';
        end if;
        -- Held until the company is gone, so that no file is added after the last check.
        perform 1 from public.companies c where c.id = company for update;
        if company is null or not found then
            return 'no_company';
        end if;
        if exists (select 1 from private.company_file_names(company)) then
            return 'files_left';
        end if;
        delete from public.companies c where c.id = company;
        return 'company_deleted';
    end if;
    if action not in ('create_user', 'set_password', 'set_active', 'delete_user') then
        return 'unknown';
    end if;

    -- A change holds both profiles until it is made, so that neither account's role,
    -- company or state moves between the judgement and the change.
    if changes and target is not null then
        perform 1 from public.profiles p where p.id in (me, target) order by p.id for update;
    end if;
    select * into mine from private.account_facts(me);
    if not found then
        return 'gone';
    end if;
    -- Every term is true or false: an account without a profile has no role, and null here
    -- would let it through.
    if not (mine.is_admin or (mine.role is not distinct from 'owner' and mine.profile_active
                              and mine.company_active and mine.company_id is not null)) then
        return 'not_in_charge';
    end if;

    if action = 'create_user' then
        if not mine.is_admin then
            if company is distinct from mine.company_id then
                return 'other_company';
            end if;
            if new_role is distinct from 'staff' then
                return 'owner_only_admin';
            end if;
        end if;
        if company is null or not exists (select 1 from public.companies c where c.id = company) then
            return 'no_company';
        end if;
        return 'ok';
    end if;

    if target is null then
        return 'no_target';
    end if;
    if target = me then
        return 'self';
    end if;
    select * into theirs from private.account_facts(target);
    if not found then
        return 'no_user';
    end if;
    if not mine.is_admin then
        if theirs.company_id is distinct from mine.company_id then
            return 'other_company';
        end if;
        if theirs.role is not distinct from 'owner' or theirs.is_admin then
            return 'owner_only_admin';
        end if;
    end if;
    if changes and not private.account_set_active(target, make_active) then
        return 'no_profile';
    end if;
    return 'ok';
end
$$;

