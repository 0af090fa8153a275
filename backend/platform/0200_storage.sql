-- File storage as a hosted project has it: buckets and the metadata of every object. The
-- bytes live in the server's data folder, one file per object version; who may read, write
-- and remove an object is decided by the row rules on storage.objects (the project's own
-- policies), in the caller's own transaction.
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

grant usage on schema storage to anon, authenticated, service_role;
grant select on storage.buckets to anon, authenticated, service_role;
grant select, insert, update, delete on storage.objects to authenticated, service_role;
grant execute on function storage.foldername(text), storage.filename(text), storage.extension(text)
    to anon, authenticated, service_role;

alter table storage.objects enable row level security;

-- The timestamps are the database's.
create function storage.keep_object_timestamps() returns trigger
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
    for each row execute function storage.keep_object_timestamps();

-- The storage service's own: its tables' integrity checks run as their owner.
alter schema storage owner to supabase_storage_admin;
alter table storage.buckets owner to supabase_storage_admin;
alter table storage.objects owner to supabase_storage_admin;
