-- The transaction that made each change: a channel hears the changes of transactions that had
-- not committed when it joined. Change ids cannot tell, since a transaction takes its ids before
-- it commits, possibly before the join.
alter table realtime.changes add column xid xid8 not null default pg_current_xact_id();

-- Each statement of the judge sees the writes committed before it began: a row found equal to
-- its recorded version could be changed or deleted by a writer before the audiences' queries
-- ran, and they would then judge another row, or none, and drop the change. So the judge locks
-- the rows it keeps (the rows it replaces are locked by their delete) until it undoes its block.
-- It waits only briefly for a writer's lock and then starts over, so that a writer locking the
-- same rows in another order is never the one PostgreSQL ends as a deadlock; after many tries
-- it waits as long as it takes.
create or replace function realtime.judge(tbl text, key_column text, key_type text, keys text[], recorded jsonb,
                                          audiences jsonb)
returns jsonb language plpgsql set search_path = '' set lock_timeout = '200ms' as $$
declare
    answer jsonb;
    a jsonb;
    got jsonb;
    kept text[];
    stale text[];
begin
    for attempt in 1..26 loop
        answer := '[]'::jsonb;
        begin
            if attempt = 26 then
                perform set_config('lock_timeout', '0', true);
            end if;
            execute format('select coalesce(array_agg(k), ''{}'') from (select t.%I::text k from public.%I t '
                           'join jsonb_array_elements($1) r on t.%I = (r ->> %L)::%s and to_jsonb(t) = r '
                           'order by 1 for share of t) s', key_column, tbl, key_column, key_column, key_type)
                into kept using recorded;
            select coalesce(array_agg(r ->> key_column), '{}') into stale
                from jsonb_array_elements(recorded) r where not (r ->> key_column = any(kept));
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
        exception
            when sqlstate 'KV001' then
                return answer;
            when lock_not_available or deadlock_detected then
                null; -- a writer holds one of the rows: ask again
        end;
    end loop;
    raise exception 'realtime.judge: rows of % stayed locked', tbl;
end
$$;
revoke all on function realtime.judge(text, text, text, text[], jsonb, jsonb) from public;
