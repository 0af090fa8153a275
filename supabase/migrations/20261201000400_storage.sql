-- The bucket of the company files, private: objects are read with the caller's rights only.
insert into storage.buckets (id, name, public, file_size_limit)
values ('photos', 'photos', false, 52428800)
on conflict (id) do nothing;

-- Objects under companies/<company_id>/ follow the company rule; nothing else is anyone's.
create policy photos_select on storage.objects for select to authenticated
    using (bucket_id = 'photos' and (storage.foldername(name))[1] = 'companies'
         and private.can_access_company((storage.foldername(name))[2]));
create policy photos_insert on storage.objects for insert to authenticated
    with check (bucket_id = 'photos' and (storage.foldername(name))[1] = 'companies'
         and private.can_access_company((storage.foldername(name))[2]));
create policy photos_update on storage.objects for update to authenticated
    using (bucket_id = 'photos' and (storage.foldername(name))[1] = 'companies'
         and private.can_access_company((storage.foldername(name))[2]))
    with check (bucket_id = 'photos' and (storage.foldername(name))[1] = 'companies'
         and private.can_access_company((storage.foldername(name))[2]));
create policy photos_delete on storage.objects for delete to authenticated
    using (bucket_id = 'photos' and (storage.foldername(name))[1] = 'companies'
         and private.can_access_company((storage.foldername(name))[2]));
