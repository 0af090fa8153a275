-- Row changes for the realtime service, of the tables in the publication "supabase_realtime"
-- (0330 keeps a trigger on each). A NOTIFY payload cannot carry a row (8000 bytes at most), so
-- each change is written here and only its id is sent on the channel "kavlo_realtime"; the
-- server reads the change, removes it and decides per subscriber, as that subscriber, what it
-- may see. The schema is not exposed over REST and the API roles get nothing in it.
create schema if not exists realtime;
revoke all on schema realtime from public;

create table realtime.changes (
    id bigserial primary key,
    table_name text not null,
    op text not null check (op in ('INSERT', 'UPDATE', 'DELETE')),
    row_key jsonb not null check (jsonb_typeof(row_key) = 'object'), -- {"<key column>": value}
    company_id uuid,
    old_record jsonb, -- the whole row of a delete, so its rules can still be asked
    committed_at timestamptz not null default now()
);
revoke all on realtime.changes from public;

-- The trigger's argument names the table's key column.
create function realtime.record_change() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
    key_column text := tg_argv[0];
    row_data jsonb;
    change_id bigint;
begin
    if tg_op = 'DELETE' then
        row_data := to_jsonb(old);
    else
        row_data := to_jsonb(new);
    end if;
    insert into realtime.changes (table_name, op, row_key, company_id, old_record)
    values (tg_table_name, tg_op, jsonb_build_object(key_column, row_data -> key_column),
            (row_data ->> 'company_id')::uuid,
            case when tg_op = 'DELETE' then row_data end)
    returning id into change_id;
    perform pg_notify('kavlo_realtime', change_id::text);
    return null;
end
$$;
revoke all on function realtime.record_change() from public;
