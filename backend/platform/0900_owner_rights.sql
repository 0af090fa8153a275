-- What the owner of a hosted project may do with the platform's schemas: read and write the
-- accounts and their sessions, put triggers on auth.users, write buckets and objects, and
-- call the helpers the policies use.
grant usage on schema auth, storage, extensions to postgres;
grant all on all tables in schema auth to postgres;
grant all on all sequences in schema auth to postgres;
grant execute on all functions in schema auth to postgres;
grant all on all tables in schema storage to postgres;
grant execute on all functions in schema storage to postgres;
grant execute on all functions in schema extensions to postgres;
revoke all on storage.removed_files from postgres;
