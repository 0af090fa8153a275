-- Row rules guard reading and writing rows, not emptying a table: TRUNCATE skips them.
-- The API roles keep what the REST interface does with rows; nothing that works past
-- the rules or on the tables themselves.
revoke truncate, references, trigger on all tables in schema public from anon, authenticated;
alter default privileges in schema public revoke truncate, references, trigger on tables from anon, authenticated;
