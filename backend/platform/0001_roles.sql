-- The roles a hosted project has; cluster-wide, so created only when missing. "postgres" is
-- the project owner's role: no superuser, as on the hosted service, so that the project's
-- migrations are applied with no more rights than a hosted project gives them. The platform's
-- own tables belong to roles of their own, as the hosted services keep theirs.
do $$
begin
  if not exists (select 1 from pg_roles where rolname = 'anon') then
    create role anon nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'authenticated') then
    create role authenticated nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'service_role') then
    create role service_role nologin noinherit bypassrls;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'postgres') then
    create role postgres login createdb createrole bypassrls;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'supabase_auth_admin') then
    create role supabase_auth_admin nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'supabase_storage_admin') then
    create role supabase_storage_admin nologin noinherit;
  end if;
  -- The owner of a hosted project writes storage policies.
  grant supabase_storage_admin to postgres;
  grant anon, authenticated, service_role to postgres;
  -- The project's database is the owner's, and with it the schema public.
  execute format('alter database %I owner to postgres', current_database());
end
$$;
