-- Broadcast from the database, as the hosted realtime service keeps it: realtime.send writes a
-- message into realtime.messages (partitioned by the time it was written), and the server
-- carries it to the channels joined to its topic. A private channel may join only when the
-- row rules on realtime.messages let the joining user read a message of that topic (with
-- realtime.topic() naming it); the project writes those rules. The table belongs to a role of
-- its own that the owner's role is a member of, so that the owner may write its policies.
do $$
begin
  if not exists (select 1 from pg_roles where rolname = 'supabase_realtime_admin') then
    create role supabase_realtime_admin nologin noinherit noreplication;
  end if;
  grant supabase_realtime_admin to postgres;
end
$$;

grant usage on schema realtime to postgres, anon, authenticated, service_role;
grant all on schema realtime to supabase_realtime_admin;

create table realtime.messages (
    topic text not null,
    extension text not null,
    payload jsonb,
    event text,
    private boolean default false,
    updated_at timestamp not null default now(),
    inserted_at timestamp not null default now(),
    id uuid not null default gen_random_uuid(),
    primary key (id, inserted_at)
) partition by range (inserted_at);
-- The hosted service makes a partition per day ahead of time; here every message lands in
-- the default one, and the server removes what it has carried.
create table realtime.messages_default partition of realtime.messages default;
create index messages_topic_index on realtime.messages (topic);
-- The order in which messages were written, for the server to carry them in it (local only).
create sequence realtime.messages_order;
alter table realtime.messages add column written bigint not null default nextval('realtime.messages_order');
create index messages_written on realtime.messages (topic, written);

alter table realtime.messages owner to supabase_realtime_admin;
alter table realtime.messages_default owner to supabase_realtime_admin;
alter sequence realtime.messages_order owner to supabase_realtime_admin;
alter table realtime.messages enable row level security;
grant select, insert, update on realtime.messages to postgres, anon, authenticated, service_role;
grant usage on sequence realtime.messages_order to postgres, anon, authenticated, service_role;

create function realtime.topic() returns text
language sql stable as $$
    select nullif(current_setting('realtime.topic', true), '')::text
$$;
alter function realtime.topic() owner to supabase_realtime_admin;
grant execute on function realtime.topic() to postgres, anon, authenticated, service_role;

-- A failed send never fails the statement that sent it: it is reported as a warning.
create function realtime.send(payload jsonb, event text, topic text, private boolean default true)
returns void language plpgsql as $$
declare
    generated_id uuid;
    final_payload jsonb;
begin
    begin
        generated_id := gen_random_uuid();
        if jsonb_typeof(payload) <> 'object' or payload ? 'id' then
            final_payload := payload;
        else
            final_payload := jsonb_set(payload, '{id}', to_jsonb(generated_id));
        end if;
        execute format('set local realtime.topic to %L', topic);
        insert into realtime.messages (id, payload, event, topic, private, extension)
        values (generated_id, final_payload, event, topic, private, 'broadcast');
    exception when others then
        raise warning 'WarnSendingBroadcastMessage: %', sqlerrm;
    end;
end
$$;
alter function realtime.send(jsonb, text, text, boolean) owner to supabase_realtime_admin;
revoke all on function realtime.send(jsonb, text, text, boolean) from public;
grant execute on function realtime.send(jsonb, text, text, boolean) to postgres, service_role;

-- The server hears of each topic with a message once per transaction (PostgreSQL folds equal
-- notifications); a probe written and undone by a join's check notifies nobody.
create function realtime.notify_message() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
    if new.extension = 'broadcast' and new.event is not null then
        perform pg_notify('kavlo_broadcast', new.topic);
    end if;
    return null;
end
$$;
revoke all on function realtime.notify_message() from public;
create trigger notify_message after insert on realtime.messages
    for each row execute function realtime.notify_message();

-- What a user may do on a topic, asked as the hosted service asks it at a private join: a
-- probe message of the topic is written as the platform, then, as the user with realtime.topic()
-- set, the user selects it (read) and writes one (write). Everything is undone before it
-- returns. An error of the project's rules counts as a refusal.
create function realtime.authorize(topic text, role text, claims text)
returns jsonb language plpgsql set search_path = '' as $$
declare
    probe uuid := gen_random_uuid();
    can_read boolean := false;
    can_write boolean := false;
    failure text;
begin
    begin
        insert into realtime.messages (id, topic, extension) values (probe, authorize.topic, 'broadcast');
        perform set_config('role', authorize.role, true);
        perform set_config('request.jwt.claims', authorize.claims, true);
        perform set_config('realtime.topic', authorize.topic, true);
        begin
            select exists (select 1 from realtime.messages m
                           where m.topic = authorize.topic and m.extension = 'broadcast' and m.id = probe)
                into can_read;
            begin
                insert into realtime.messages (topic, extension) values (authorize.topic, 'broadcast');
                can_write := true;
            exception when insufficient_privilege then
                can_write := false;
            end;
        exception when others then
            can_read := false;
            can_write := false;
            failure := sqlerrm;
        end;
        raise exception using errcode = 'KV001';
    exception when sqlstate 'KV001' then
        null;
    end;
    return jsonb_build_object('read', can_read, 'write', can_write, 'error', failure);
end
$$;
revoke all on function realtime.authorize(text, text, text) from public;
