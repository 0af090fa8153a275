-- Every new account gets its profile in the same transaction as its auth.users row.
--
-- Which profile, by the account's metadata:
--  * raw_app_meta_data holds the key "company_id" (the marker): the account was made by
--    the server on behalf of an owner or administrator. The profile joins that company
--    (null: no company) with raw_app_meta_data "role" ("owner" or "staff"; "staff" when
--    missing). Only the server writes app metadata, so a sign-up cannot claim a company.
--      {"company_id": "<uuid>", "role": "staff"}
--  * otherwise raw_user_meta_data "company_name" is not blank: a sign-up. A new active
--    company of that name and its active owner.
--  * otherwise: a profile without company (role "staff"), which an administrator can
--    later move into a company.
-- "full_name" comes from raw_user_meta_data in every case, the e-mail from the account.
create function private.create_profile_for_user() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
    app constant jsonb := coalesce(new.raw_app_meta_data, '{}'::jsonb);
    meta constant jsonb := coalesce(new.raw_user_meta_data, '{}'::jsonb);
    company_name constant text := btrim(coalesce(meta ->> 'company_name', ''));
    company uuid;
    member_role text := 'staff';
begin
    if app ? 'company_id' then
        company := nullif(app ->> 'company_id', '')::uuid;
        member_role := coalesce(nullif(app ->> 'role', ''), 'staff');
    elsif company_name <> '' then
        insert into public.companies (name, active) values (company_name, true)
            returning id into company;
        member_role := 'owner';
    end if;
    insert into public.profiles (id, company_id, email, full_name, role, active)
    values (new.id, company, coalesce(new.email, ''), coalesce(meta ->> 'full_name', ''), member_role, true);
    return new;
end
$$;

create trigger create_profile_for_user after insert on auth.users
    for each row execute function private.create_profile_for_user();

-- The profile's e-mail follows the account's.
create function private.sync_profile_email() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
    update public.profiles p set email = coalesce(new.email, '') where p.id = new.id;
    return new;
end
$$;

create trigger sync_profile_email after update of email on auth.users
    for each row when (new.email is distinct from old.email)
    execute function private.sync_profile_email();
