-- The judge asks each audience's question of the recorded rows themselves (the server names
-- them as the table, so that its policies read them), not of the table: nothing is locked or
-- replaced, so no writer waits while audiences are judged, and a row changed again since is
-- still judged as the change left it. The block is undone before it returns, whatever the
-- policies' functions did.
create or replace function realtime.judge(tbl text, key_column text, key_type text, keys text[], recorded jsonb,
                                          audiences jsonb)
returns jsonb language plpgsql set search_path = '' as $$
declare
    answer jsonb := '[]'::jsonb;
    a jsonb;
    got jsonb;
begin
    begin
        for a in select value from jsonb_array_elements(audiences) loop
            begin
                perform set_config('role', a ->> 'role', true);
                perform set_config('request.jwt.claims', a ->> 'claims', true);
                execute a ->> 'sql' into got
                    using recorded, array(select jsonb_array_elements_text(a -> 'values'));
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

-- What the row rules let a role read of a table, for the judge: whether they apply at all, and
-- the permissive and restrictive policies' conditions for reading, written with every name
-- qualified (the judge runs with an empty search_path).
create function realtime.read_rule(tbl text, role_name text)
returns table (applies boolean, permissive text, restrictive text)
language sql stable set search_path = '' as $$
    select c.relrowsecurity and not r.rolbypassrls,
           coalesce(string_agg('(' || coalesce(pg_catalog.pg_get_expr(p.polqual, p.polrelid), 'false') || ')', ' or ')
                    filter (where p.polpermissive), ''),
           coalesce(string_agg('(' || coalesce(pg_catalog.pg_get_expr(p.polqual, p.polrelid), 'false') || ')', ' and ')
                    filter (where not p.polpermissive), '')
    from pg_catalog.pg_class c
    cross join pg_catalog.pg_roles r
    left join pg_catalog.pg_policy p
           on p.polrelid = c.oid and p.polcmd in ('r', '*')
          and exists (select 1 from unnest(p.polroles) x where x = 0 or pg_catalog.pg_has_role(r.oid, x, 'MEMBER'))
    where c.oid = pg_catalog.to_regclass(pg_catalog.format('public.%I', tbl)) and r.rolname = role_name
    group by c.relrowsecurity, r.rolbypassrls
$$;
revoke all on function realtime.read_rule(text, text) from public;
