-- A deleted company's files go with it, whoever deletes it (an administrator through the
-- REST interface, or its last owner leaving).
create function private.remove_company_objects() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
    delete from storage.objects o where o.name like 'companies/' || old.id::text || '/%';
    return null;
end
$$;

create trigger remove_company_objects after delete on public.companies
    for each row execute function private.remove_company_objects();
