-- The bytes of an object outlive its row only until the server has removed them: every
-- version that a delete or a replacement leaves without a row is queued here and the
-- server is told (NOTIFY kavlo_storage_removed); it removes the files and empties the queue.
create table storage.removed_files (
    version text primary key,
    removed_at timestamptz not null default now()
);
revoke all on storage.removed_files from public, anon, authenticated, service_role;

create function storage.queue_removed_file() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
    if old.version is not null and (tg_op = 'DELETE' or new.version is distinct from old.version) then
        insert into storage.removed_files (version) values (old.version) on conflict do nothing;
        perform pg_notify('kavlo_storage_removed', '');
    end if;
    return null;
end
$$;

create trigger queue_removed_file after delete or update of version on storage.objects
    for each row execute function storage.queue_removed_file();
