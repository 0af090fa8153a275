-- What the server function "admin-users" needs beyond the auth service's own account
-- functions. Only the server's own connection calls these (no API role may): the function
-- checks the caller's rights first.

-- What the rights check needs to know about one account; no row when it does not exist.
create function private.account_facts(uid uuid)
returns table (is_admin boolean, role text, company_id uuid, profile_active boolean, company_active boolean)
language sql stable set search_path = '' as $$
    select exists (select 1 from public.admins a where a.user_id = u.id),
           p.role, p.company_id, coalesce(p.active, false), coalesce(c.active, false)
    from auth.users u
    left join public.profiles p on p.id = u.id
    left join public.companies c on c.id = p.company_id
    where u.id = uid and u.deleted_at is null
$$;

-- Ends every session of the account; its refresh tokens go with them.
create function private.account_end_sessions(uid uuid) returns void
language sql set search_path = '' as $$
    delete from auth.sessions where user_id = uid
$$;

create function private.account_set_active(uid uuid, is_active boolean) returns boolean
language plpgsql set search_path = '' as $$
begin
    update public.profiles set active = is_active where id = uid;
    if not found then
        return false;
    end if;
    if not is_active then
        perform private.account_end_sessions(uid);
    end if;
    return true;
end
$$;

create function private.account_delete(uid uuid) returns boolean
language plpgsql set search_path = '' as $$
begin
    perform private.account_end_sessions(uid);
    delete from auth.users where id = uid;
    return found;
end
$$;

-- The caller deletes their own account after giving its password. The company's only
-- owner takes the company with them: its rows, its stored objects and its other accounts
-- (administrators only lose their membership). Answers {"ok": false} for a wrong password,
-- else {"ok": true, "company_deleted": bool, "files": [versions of removed objects]}.
create function private.account_delete_self(uid uuid, password text) returns jsonb
language plpgsql set search_path = '' as $$
declare
    me record;
    company uuid;
    member uuid;
    files jsonb := '[]'::jsonb;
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
        with gone as (
            delete from storage.objects o
            where o.bucket_id = 'photos' and o.name like 'companies/' || company::text || '/%'
            returning o.version)
        select coalesce(jsonb_agg(version) filter (where version is not null), '[]'::jsonb) into files from gone;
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
    return jsonb_build_object('ok', true, 'company_deleted', wipe, 'files', files);
end
$$;

revoke all on function private.account_facts(uuid), private.account_end_sessions(uuid),
    private.account_set_active(uuid, boolean), private.account_delete(uuid),
    private.account_delete_self(uuid, text)
    from public, anon, authenticated, service_role;
