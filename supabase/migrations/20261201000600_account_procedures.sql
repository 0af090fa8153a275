-- What the function "admin-users" asks the database, through the REST interface with the
-- service key, after it checked the caller's rights. No API role but the service's may call
-- these.

create function public.account_facts(uid uuid)
returns table (is_admin boolean, role text, company_id uuid, profile_active boolean, company_active boolean)
language sql stable security definer set search_path = '' as $$
    select * from private.account_facts(uid)
$$;

-- Suspending also ends the account's sessions.
create function public.account_set_active(uid uuid, is_active boolean) returns boolean
language sql security definer set search_path = '' as $$
    select private.account_set_active(uid, is_active)
$$;

create function public.account_delete_self(uid uuid, password text) returns jsonb
language sql security definer set search_path = '' as $$
    select private.account_delete_self(uid, password)
$$;

revoke execute on function public.account_facts(uuid), public.account_set_active(uuid, boolean),
    public.account_delete_self(uuid, text)
    from public, anon, authenticated;
grant execute on function public.account_facts(uuid), public.account_set_active(uuid, boolean),
    public.account_delete_self(uuid, text)
    to service_role;
