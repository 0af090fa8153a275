-- An insert or update keeps its row as it was at that change, as a delete keeps its old row:
-- by the time the server offers the change the row may have changed again or be gone, and
-- each subscriber must hear (and be judged on) the row the change made.
alter table realtime.changes add column new_record jsonb;

create or replace function realtime.record_change() returns trigger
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
    insert into realtime.changes (table_name, op, row_key, company_id, old_record, new_record)
    values (tg_table_name, tg_op, jsonb_build_object(key_column, row_data -> key_column),
            (row_data ->> 'company_id')::uuid,
            case when tg_op = 'DELETE' then row_data end,
            case when tg_op <> 'DELETE' then row_data end)
    returning id into change_id;
    perform pg_notify('kavlo_realtime', change_id::text);
    return null;
end
$$;
revoke all on function realtime.record_change() from public;
