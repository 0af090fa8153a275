-- The server takes changes in batches, one company at a time per worker, so that one
-- company's backlog never holds up another's: the notification names the company (one per
-- company and transaction, as PostgreSQL folds equal notifications), not the change.
create index changes_by_company on realtime.changes (company_id, id);

create or replace function realtime.record_change() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
    key_column text := tg_argv[0];
    row_data jsonb;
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
            case when tg_op <> 'DELETE' then row_data end);
    perform pg_notify('kavlo_realtime', coalesce(row_data ->> 'company_id', ''));
    return null;
end
$$;
revoke all on function realtime.record_change() from public;

-- Who may see which of a batch of changes to one table, for every audience (a role and its
-- claims) at once. The recorded rows take the place of what the table holds under their keys,
-- inside a block that is undone before it returns; then each audience's query (built by the
-- server from catalogue names, its filter values bound as $2) selects them as that audience,
-- so the row rules decide. keys hold each key once. The answer has one array per audience:
-- the query's rows, or an empty array where the audience may not read the table at all.
create function realtime.judge(tbl text, key_column text, key_type text, keys text[], recorded jsonb,
                               audiences jsonb)
returns jsonb language plpgsql set search_path = '' as $$
declare
    answer jsonb := '[]'::jsonb;
    a jsonb;
    got jsonb;
    stale text[];
begin
    begin
        -- Only rows that changed again since need the recorded version put in their place.
        execute format('select coalesce(array_agg(r ->> %L), ''{}'') from jsonb_array_elements($1) r '
                       'where not exists (select 1 from public.%I t where t.%I = (r ->> %L)::%s '
                       'and to_jsonb(t) = r)', key_column, tbl, key_column, key_column, key_type)
            into stale using recorded;
        if cardinality(stale) > 0 then
            perform set_config('session_replication_role', 'replica', true); -- no trigger fires
            execute format('delete from public.%I t where t.%I = any($1::%s[])', tbl, key_column, key_type)
                using stale;
            execute format('insert into public.%I select (jsonb_populate_record(null::public.%I, r)).* '
                           'from jsonb_array_elements($1) r where r ->> %L = any($2) on conflict do nothing',
                           tbl, tbl, key_column)
                using recorded, stale;
            perform set_config('session_replication_role', 'origin', true);
        end if;
        for a in select value from jsonb_array_elements(audiences) loop
            begin
                perform set_config('role', a ->> 'role', true);
                perform set_config('request.jwt.claims', a ->> 'claims', true);
                execute a ->> 'sql' into got
                    using keys, array(select jsonb_array_elements_text(a -> 'values'));
                perform set_config('role', 'none', true);
                answer := answer || jsonb_build_array(coalesce(got, '[]'::jsonb));
            exception when others then
                answer := answer || jsonb_build_array('[]'::jsonb);
            end;
        end loop;
        raise exception using errcode = 'KV001';
    exception when sqlstate 'KV001' then
        null;
    end;
    return answer;
end
$$;
revoke all on function realtime.judge(text, text, text, text[], jsonb, jsonb) from public;
