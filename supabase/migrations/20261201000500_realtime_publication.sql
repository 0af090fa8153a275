-- The windows listen to changes of these tables. A delete must carry its whole old row, so
-- that the listener's row rules (its company) can be asked about it.
alter table public.cars replica identity full;
alter table public.rentals replica identity full;
alter table public.expenses replica identity full;
alter table public.company_settings replica identity full;

do $$
declare
    t text;
begin
    foreach t in array array['cars', 'rentals', 'expenses', 'company_settings'] loop
        if not exists (select 1 from pg_publication_tables
                       where pubname = 'supabase_realtime' and schemaname = 'public' and tablename = t) then
            execute format('alter publication supabase_realtime add table public.%I', t);
        end if;
    end loop;
end
$$;
