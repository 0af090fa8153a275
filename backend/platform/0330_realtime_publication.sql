-- The realtime service carries the tables of the publication "supabase_realtime", as the
-- hosted one does: the project adds its tables there, and each published table of the
-- schema public gets the trigger that records its changes. A table taken out of the
-- publication loses it again.
do $$
begin
    if not exists (select 1 from pg_publication where pubname = 'supabase_realtime') then
        -- The changes are read by triggers here, not from the write-ahead log.
        set local client_min_messages = error;
        create publication supabase_realtime;
    end if;
end
$$;
alter publication supabase_realtime owner to postgres;

create function realtime.follow_publication() returns void
language plpgsql security definer set search_path = '' as $$
declare
    t record;
begin
    for t in
        select c.oid::regclass as tbl, a.attname as key_column
        from pg_publication_tables p
        join pg_class c on c.relname = p.tablename
        join pg_namespace n on n.oid = c.relnamespace and n.nspname = p.schemaname
        join pg_index i on i.indrelid = c.oid and i.indisprimary and i.indnkeyatts = 1
        join pg_attribute a on a.attrelid = c.oid and a.attnum = i.indkey[0]
        where p.pubname = 'supabase_realtime' and p.schemaname = 'public'
          and not exists (select 1 from pg_trigger g where g.tgrelid = c.oid and g.tgname = 'realtime_changes')
    loop
        execute format('create trigger realtime_changes after insert or update or delete on %s '
                       'for each row execute function realtime.record_change(%L)', t.tbl, t.key_column);
    end loop;
    for t in
        select g.tgrelid::regclass as tbl
        from pg_trigger g
        join pg_class c on c.oid = g.tgrelid
        join pg_namespace n on n.oid = c.relnamespace
        where g.tgname = 'realtime_changes'
          and not exists (select 1 from pg_publication_tables p
                          where p.pubname = 'supabase_realtime' and p.schemaname = n.nspname
                            and p.tablename = c.relname)
    loop
        execute format('drop trigger realtime_changes on %s', t.tbl);
    end loop;
end
$$;
revoke all on function realtime.follow_publication() from public;

create function realtime.on_publication_change() returns event_trigger
language plpgsql security definer set search_path = '' as $$
begin
    perform realtime.follow_publication();
end
$$;
revoke all on function realtime.on_publication_change() from public;

create event trigger realtime_follow_publication on ddl_command_end
    when tag in ('CREATE PUBLICATION', 'ALTER PUBLICATION', 'DROP PUBLICATION')
    execute function realtime.on_publication_change();
