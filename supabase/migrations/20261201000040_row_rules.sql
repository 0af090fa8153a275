-- Row rules. A user reads and writes the rows of the company their profile names while
-- both the profile and the company are active; an administrator (a row in "admins")
-- reads and writes every company. A blocked profile or company sees only its own profile
-- and company rows. Policies call the helpers as (select private.x()) so that PostgreSQL
-- computes them once per statement.
--
-- The helpers live in "private", which the REST interface does not expose; they run as
-- their owner so that they can read "profiles", "companies" and "admins" past these rules.

create function private.is_admin() returns boolean
language sql stable security definer set search_path = '' as $$
    select exists (select 1 from public.admins a where a.user_id = auth.uid())
$$;

-- The caller's company while profile and company are active; null otherwise.
create function private.my_company() returns uuid
language sql stable security definer set search_path = '' as $$
    select p.company_id
    from public.profiles p
    join public.companies c on c.id = p.company_id
    where p.id = auth.uid() and p.active and c.active
$$;

-- The company the caller's profile names, active or not.
create function private.profile_company() returns uuid
language sql stable security definer set search_path = '' as $$
    select p.company_id from public.profiles p where p.id = auth.uid()
$$;

-- The company the caller runs as its active owner; null otherwise.
create function private.owned_company() returns uuid
language sql stable security definer set search_path = '' as $$
    select p.company_id
    from public.profiles p
    join public.companies c on c.id = p.company_id
    where p.id = auth.uid() and p.active and c.active and p.role = 'owner'
$$;

-- The company rule for one company id; also for storage paths.
create function private.can_access_company(company uuid) returns boolean
language sql stable security definer set search_path = '' as $$
    select company is not null
       and (company = private.my_company() or private.is_admin())
$$;

grant usage on schema private to anon, authenticated, service_role;
revoke execute on all functions in schema private from public;
grant execute on function private.is_admin(), private.my_company(), private.profile_company(),
    private.owned_company(), private.can_access_company(uuid)
    to anon, authenticated, service_role;

alter table public.admins enable row level security;
alter table public.profiles enable row level security;
alter table public.companies enable row level security;
alter table public.cars enable row level security;
alter table public.rentals enable row level security;
alter table public.expenses enable row level security;
alter table public.company_settings enable row level security;

-- admins: each user sees their own row; only the service writes it.
create policy admins_select on public.admins for select to authenticated
    using (user_id = (select auth.uid()));

-- companies: members see their own (also while blocked), administrators all and alone write.
create policy companies_select on public.companies for select to authenticated
    using (id = (select private.profile_company()) or (select private.is_admin()));
create policy companies_insert on public.companies for insert to authenticated
    with check ((select private.is_admin()));
create policy companies_update on public.companies for update to authenticated
    using ((select private.is_admin())) with check ((select private.is_admin()));
create policy companies_delete on public.companies for delete to authenticated
    using ((select private.is_admin()));

-- profiles: own row, an active owner their company's, administrators all. A user may edit
-- their own row; the trigger below keeps role, company and active state to administrators.
create policy profiles_select on public.profiles for select to authenticated
    using (id = (select auth.uid())
           or company_id = (select private.owned_company())
           or (select private.is_admin()));
create policy profiles_insert on public.profiles for insert to authenticated
    with check ((select private.is_admin()));
create policy profiles_update on public.profiles for update to authenticated
    using (id = (select auth.uid()) or (select private.is_admin()))
    with check (id = (select auth.uid()) or (select private.is_admin()));
create policy profiles_delete on public.profiles for delete to authenticated
    using ((select private.is_admin()));

-- Runs as the caller: the service role and the server itself pass.
create function private.guard_profile_update() returns trigger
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
    return new;
end
$$;

create trigger guard_profile_update before update on public.profiles
    for each row execute function private.guard_profile_update();

-- The company tables: one rule for every operation.
do $$
declare
    t text;
    rule constant text := 'company_id = (select private.my_company()) or (select private.is_admin())';
begin
    foreach t in array array['cars', 'rentals', 'expenses', 'company_settings'] loop
        execute format('create policy %I on public.%I for select to authenticated using (%s)',
                       t || '_select', t, rule);
        execute format('create policy %I on public.%I for insert to authenticated with check (%s)',
                       t || '_insert', t, rule);
        execute format('create policy %I on public.%I for update to authenticated using (%s) with check (%s)',
                       t || '_update', t, rule, rule);
        execute format('create policy %I on public.%I for delete to authenticated using (%s)',
                       t || '_delete', t, rule);
    end loop;
end
$$;
