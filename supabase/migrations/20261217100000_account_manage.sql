-- What "admin-users" asks with the caller's own token, so that one call answers who the
-- caller is, whether they may act on that account, and for "set_active" makes the change.
-- The caller is auth.uid(): the token the REST interface checked. The answer is one word,
-- the first refusal in the order the function reports them:
--   sign_in          the token's session ended, or the account is banned
--   gone             the account no longer exists
--   unknown          no such action (answered after the caller is known)
--   wrong_password   delete_self with a password that is not the account's
--   deleted, company_deleted   delete_self done, with or without the caller's company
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
create function public.account_manage(action text default null, target uuid default null,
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
        return case when (result ->> 'company_deleted')::boolean then 'company_deleted' else 'deleted' end;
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

revoke execute on function public.account_manage(text, uuid, boolean, uuid, text, text)
    from public, anon, service_role;
grant execute on function public.account_manage(text, uuid, boolean, uuid, text, text) to authenticated;
