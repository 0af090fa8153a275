-- Live changes go to each company's private channel "company:<company id>" as Broadcast from
-- the database, instead of row changes of the published tables: the realtime service judged a
-- delete against the old row without asking the row rules, so with the whole old row kept
-- (replica identity full) any signed-in user could hear, and filter on, another company's
-- deletes. Now one message per statement and company names the table, the operation and the
-- ids of the rows changed, nothing else; above a bound it says the whole table changed. Who may
-- join a topic is the row rules' call on realtime.messages, asked once at the join.

-- One statement's changes of one company. ids is null when they are too many to name.
create or replace function private.send_company_change(company uuid, tbl text, op text, ids text[])
returns void language plpgsql security definer set search_path = '' as $$
begin
    perform realtime.send(
        case when ids is null then jsonb_build_object('table', tbl, 'op', op, 'whole', true)
             else jsonb_build_object('table', tbl, 'op', op, 'ids', to_jsonb(ids)) end,
        op, 'company:' || company::text, true);
end
$$;
revoke all on function private.send_company_change(uuid, text, text, text[]) from public;

-- A statement trigger with its transition tables; the argument names the key column.
create or replace function private.broadcast_company_changes() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
    key_column constant text := tg_argv[0];
    most constant bigint := 1000; -- more ids than this and the message says "the whole table"
    r record;
begin
    if tg_op = 'INSERT' then
        for r in select c.company_id, count(distinct c.id) n, array_agg(distinct c.id) ids
                 from (select t.company_id, to_jsonb(t) ->> key_column id from new_rows t) c
                 group by c.company_id loop
            perform private.send_company_change(r.company_id, tg_table_name, tg_op,
                                                case when r.n > most then null else r.ids end);
        end loop;
    elsif tg_op = 'DELETE' then
        for r in select c.company_id, count(distinct c.id) n, array_agg(distinct c.id) ids
                 from (select t.company_id, to_jsonb(t) ->> key_column id from old_rows t) c
                 group by c.company_id loop
            perform private.send_company_change(r.company_id, tg_table_name, tg_op,
                                                case when r.n > most then null else r.ids end);
        end loop;
    else
        -- A row moved to another company is news to both.
        for r in select c.company_id, count(distinct c.id) n, array_agg(distinct c.id) ids
                 from (select t.company_id, to_jsonb(t) ->> key_column id from new_rows t
                       union select t.company_id, to_jsonb(t) ->> key_column id from old_rows t) c
                 group by c.company_id loop
            perform private.send_company_change(r.company_id, tg_table_name, tg_op,
                                                case when r.n > most then null else r.ids end);
        end loop;
    end if;
    return null;
end
$$;
revoke all on function private.broadcast_company_changes() from public;

do $$
declare
    t record;
begin
    for t in select * from (values ('cars', 'id'), ('rentals', 'id'), ('expenses', 'id'),
                                   ('company_settings', 'company_id')) v(tbl, key_column) loop
        execute format('create or replace trigger company_changes_insert after insert on public.%I '
                       'referencing new table as new_rows for each statement '
                       'execute function private.broadcast_company_changes(%L)', t.tbl, t.key_column);
        execute format('create or replace trigger company_changes_update after update on public.%I '
                       'referencing old table as old_rows new table as new_rows for each statement '
                       'execute function private.broadcast_company_changes(%L)', t.tbl, t.key_column);
        execute format('create or replace trigger company_changes_delete after delete on public.%I '
                       'referencing old table as old_rows for each statement '
                       'execute function private.broadcast_company_changes(%L)', t.tbl, t.key_column);
        -- The old path goes: no row change of these tables is published, and a delete keeps
        -- only its key in the write-ahead log.
        if exists (select 1 from pg_publication_tables
                   where pubname = 'supabase_realtime' and schemaname = 'public' and tablename = t.tbl) then
            execute format('alter publication supabase_realtime drop table public.%I', t.tbl);
        end if;
        execute format('alter table public.%I replica identity default', t.tbl);
    end loop;
end
$$;

-- Who may receive on a company's topic: its signed-in members while profile and company are
-- active, and the console's administrators, on any company's. No policy lets a client send.
drop policy if exists "company members receive its changes" on realtime.messages;
create policy "company members receive its changes" on realtime.messages
    for select to authenticated
    using (extension = 'broadcast'
           and topic = (select realtime.topic())
           and starts_with((select realtime.topic()), 'company:')
           and (select private.can_access_company(substr((select realtime.topic()), 9))));
