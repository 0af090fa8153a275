-- As on the hosted service: objects and buckets are removed through the storage service only,
-- which sets storage.allow_delete_query for its own statement. A delete in SQL elsewhere
-- would leave the bytes behind, so it is refused, even one that matches no row.
create function storage.protect_delete() returns trigger
language plpgsql as $$
begin
    if coalesce(current_setting('storage.allow_delete_query', true), 'false') <> 'true' then
        raise exception 'Direct deletion from storage tables is not allowed. Use the Storage API instead.'
            using hint = 'This prevents accidental data loss from orphaned objects.', errcode = '42501';
    end if;
    return null;
end
$$;
alter function storage.protect_delete() owner to supabase_storage_admin;

create trigger protect_objects_delete before delete on storage.objects
    for each statement execute function storage.protect_delete();
create trigger protect_buckets_delete before delete on storage.buckets
    for each statement execute function storage.protect_delete();
