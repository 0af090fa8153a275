-- The largest file the application stores is a PDF of 15 MiB; the bucket refuses what is larger,
-- as config.toml says.
update storage.buckets set file_size_limit = 15728640 where id = 'photos';
