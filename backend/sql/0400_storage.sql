-- File storage as a hosted project has it: buckets and the metadata of every object. The
-- bytes live in the server's data folder, one file per object version; who may read, write
-- and remove an object is decided here, by the row rules on storage.objects, in the
-- caller's own transaction.
create schema if not exists storage;

create table storage.buckets (
    id text primary key,
    name text not null unique,
    owner uuid,
    owner_id text,
    public boolean not null default false,
    file_size_limit bigint,          -- bytes; null: no limit of the bucket's own
    allowed_mime_types text[],
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now()
);

create table storage.objects (
    id uuid primary key default gen_random_uuid(),
    bucket_id text not null references storage.buckets (id),
    name text not null,
    owner uuid,
    owner_id text,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now(),
    last_accessed_at timestamptz not null default now(),
    metadata jsonb,
    path_tokens text[] generated always as (string_to_array(name, '/')) stored,
    version text,                    -- names the stored file; a replaced object gets a new one
    user_metadata jsonb,
    constraint objects_bucket_id_name_key unique (bucket_id, name)
);
create index objects_name_prefix_idx on storage.objects (bucket_id, name text_pattern_ops);

-- The helpers hosted policies are written with.
create function storage.foldername(name text) returns text[]
language sql immutable as $$
    select (string_to_array(name, '/'))[1:greatest(array_length(string_to_array(name, '/'), 1) - 1, 0)]
$$;

create function storage.filename(name text) returns text
language sql immutable as $$
    select (string_to_array(name, '/'))[array_length(string_to_array(name, '/'), 1)]
$$;

create function storage.extension(name text) returns text
language sql immutable as $$
    select case when storage.filename(name) like '%.%'
                then reverse(split_part(reverse(storage.filename(name)), '.', 1)) else '' end
$$;

insert into storage.buckets (id, name, public, file_size_limit)
values ('photos', 'photos', false, 52428800);

grant usage on schema storage to anon, authenticated, service_role;
grant select on storage.buckets to anon, authenticated, service_role;
grant select, insert, update, delete on storage.objects to authenticated, service_role;
grant execute on function storage.foldername(text), storage.filename(text), storage.extension(text)
    to anon, authenticated, service_role;

alter table storage.objects enable row level security;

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

-- The timestamps are the database's.
create function private.keep_object_timestamps() returns trigger
language plpgsql set search_path = '' as $$
begin
    if tg_op = 'INSERT' then
        new.created_at := now();
        new.updated_at := now();
        new.last_accessed_at := now();
    else
        new.created_at := old.created_at;
        new.updated_at := now();
    end if;
    return new;
end
$$;

create trigger keep_timestamps before insert or update on storage.objects
    for each row execute function private.keep_object_timestamps();
