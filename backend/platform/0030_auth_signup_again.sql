-- The auth service's answer to a second sign-up. A sign-up of an address that nobody has
-- confirmed yet starts that account over with the latest sign-up's password and metadata, and
-- so with the company that metadata names: only whoever confirms from the mailbox knows the
-- password that opens it. The account keeps its id; the earlier sign-up's profile and company
-- (when nobody else joined it) go.
create function auth.signup_again(uid uuid, password text, meta jsonb) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
    u auth.users;
    old_company uuid;
begin
    select * into u from auth.users
    where id = uid and email_confirmed_at is null and deleted_at is null
    for update;
    if not found then
        return null;
    end if;
    select p.company_id into old_company from public.profiles p where p.id = uid and p.role = 'owner';
    delete from auth.users where id = uid;
    if old_company is not null
       and not exists (select 1 from public.profiles p where p.company_id = old_company) then
        delete from public.companies where id = old_company;
    end if;
    insert into auth.users (id, email, encrypted_password, raw_app_meta_data, raw_user_meta_data,
                            created_at)
    values (uid, u.email, extensions.crypt(password, extensions.gen_salt('bf', 10)),
            '{"provider": "email", "providers": ["email"]}'::jsonb, coalesce(meta, '{}'::jsonb),
            u.created_at);
    return (select auth.user_json(x) from auth.users x where x.id = uid);
end
$$;
revoke execute on function auth.signup_again(uuid, text, jsonb) from public, anon, authenticated,
    service_role;
