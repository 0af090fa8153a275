-- The company rule answers false, not null, for a caller without an active company, so
-- that callers outside a policy can rely on it.
create or replace function private.can_access_company(company uuid) returns boolean
language sql stable security definer set search_path = '' as $$
    select company is not null
       and (coalesce(company = private.my_company(), false) or private.is_admin())
$$;

-- The company rule for a company id written as text, such as the folder of a storage
-- path ("companies/<company_id>/..."): anything that is not a uuid names no company, so
-- a malformed path is refused instead of failing the statement.
create function private.can_access_company(company text) returns boolean
language sql stable security definer set search_path = '' as $$
    select case
        when company ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
            then private.can_access_company(company::uuid)
        else false
    end
$$;

grant execute on function private.can_access_company(text) to anon, authenticated, service_role;
