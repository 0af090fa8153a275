-- Reading a document spends the operator's AI key: only a member of an active company may
-- ask, and each account only so often. "scan-document" asks here, with the caller's token,
-- before it calls the AI service; the limit per day is the function's setting.
create table private.scan_calls (
    user_id uuid not null references auth.users (id) on delete cascade,
    day date not null,
    calls integer not null,
    primary key (user_id, day)
);
-- Each account counts its own calls, through the procedure below (the schema is not exposed).
revoke all on private.scan_calls from public, anon, service_role;
grant select, insert, update, delete on private.scan_calls to authenticated;
alter table private.scan_calls enable row level security;
create policy scan_calls_own on private.scan_calls for all to authenticated
    using (user_id = (select auth.uid())) with check (user_id = (select auth.uid()));

-- One word: sign_in (no signed-in user), no_company (no active company, or a blocked
-- account), limited (over the limit today; counted all the same), ok (counted).
create function public.scan_document_allow(per_day integer) returns text
language plpgsql set search_path = '' as $$
declare
    me constant uuid := auth.uid();
    used integer;
begin
    if me is null or auth.role() is distinct from 'authenticated' then
        return 'sign_in';
    end if;
    if private.my_company() is null then
        return 'no_company';
    end if;
    delete from private.scan_calls s where s.user_id = me and s.day < current_date;
    insert into private.scan_calls as s (user_id, day, calls) values (me, current_date, 1)
    on conflict (user_id, day) do update set calls = s.calls + 1
    returning s.calls into used;
    if per_day > 0 and used > per_day then
        return 'limited';
    end if;
    return 'ok';
end
$$;
revoke execute on function public.scan_document_allow(integer) from public, anon, service_role;
grant execute on function public.scan_document_allow(integer) to authenticated;
