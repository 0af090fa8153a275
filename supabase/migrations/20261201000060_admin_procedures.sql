-- The administrators' console reads these. Callable through REST by administrators (and
-- the service role) only; anybody else gets 42501.

create function public.admin_company_stats()
returns table (company_id uuid, users integer, cars integer, rentals integer, last_activity timestamptz)
language plpgsql stable security definer set search_path = '' as $$
begin
    if not (private.is_admin() or auth.role() is not distinct from 'service_role') then
        raise exception 'permission denied for function admin_company_stats'
            using errcode = 'insufficient_privilege';
    end if;
    return query
    select c.id,
           (select count(*)::integer from public.profiles p where p.company_id = c.id),
           (select count(*)::integer from public.cars x where x.company_id = c.id),
           (select count(*)::integer from public.rentals r where r.company_id = c.id),
           greatest(
               (select max(greatest(p.created_at, p.updated_at)) from public.profiles p where p.company_id = c.id),
               (select max(greatest(x.created_at, x.updated_at)) from public.cars x where x.company_id = c.id),
               (select max(greatest(r.created_at, r.updated_at)) from public.rentals r where r.company_id = c.id),
               (select max(greatest(e.created_at, e.updated_at)) from public.expenses e where e.company_id = c.id),
               (select max(greatest(s.created_at, s.updated_at)) from public.company_settings s
                 where s.company_id = c.id))
    from public.companies c
    order by c.name, c.id;
end
$$;

-- Every account, with its profile and company when it has them. "active" is false when
-- the profile is suspended or the account is banned.
create function public.admin_users_overview()
returns table (id uuid, email text, full_name text, role text, active boolean, company_id uuid,
               company_name text, last_sign_in_at timestamptz, created_at timestamptz)
language plpgsql stable security definer set search_path = '' as $$
begin
    if not (private.is_admin() or auth.role() is not distinct from 'service_role') then
        raise exception 'permission denied for function admin_users_overview'
            using errcode = 'insufficient_privilege';
    end if;
    return query
    select u.id,
           u.email::text,
           coalesce(p.full_name, u.raw_user_meta_data ->> 'full_name', ''),
           p.role,
           coalesce(p.active, true) and (u.banned_until is null or u.banned_until <= now()),
           p.company_id,
           c.name,
           u.last_sign_in_at,
           u.created_at
    from auth.users u
    left join public.profiles p on p.id = u.id
    left join public.companies c on c.id = p.company_id
    where u.deleted_at is null
    order by lower(u.email), u.id;
end
$$;

revoke execute on function public.admin_company_stats(), public.admin_users_overview() from public, anon;
grant execute on function public.admin_company_stats(), public.admin_users_overview()
    to authenticated, service_role;
