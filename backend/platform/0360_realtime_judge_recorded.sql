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
