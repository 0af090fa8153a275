-- Integrity that plain constraints cannot say, and the kept timestamps.
create schema if not exists private;
revoke all on schema private from public;
alter default privileges in schema private revoke execute on functions from public;

-- "created_at" is the database's: an API caller cannot set it, nobody changes it later.
create function private.keep_timestamps() returns trigger
language plpgsql set search_path = '' as $$
begin
    if tg_op = 'INSERT' then
        if current_user in ('anon', 'authenticated') or new.created_at is null then
            new.created_at := now();
        end if;
        new.updated_at := new.created_at;
    else
        new.created_at := old.created_at;
        new.updated_at := now();
    end if;
    return new;
end
$$;

create trigger keep_timestamps before insert or update on public.companies
    for each row execute function private.keep_timestamps();
create trigger keep_timestamps before insert or update on public.profiles
    for each row execute function private.keep_timestamps();
create trigger keep_timestamps before insert or update on public.cars
    for each row execute function private.keep_timestamps();
create trigger keep_timestamps before insert or update on public.rentals
    for each row execute function private.keep_timestamps();
create trigger keep_timestamps before insert or update on public.expenses
    for each row execute function private.keep_timestamps();
create trigger keep_timestamps before insert or update on public.company_settings
    for each row execute function private.keep_timestamps();

-- A rental names an existing car of its own company when it is written, and whenever it
-- becomes a booking or a running rental again. A finished or cancelled rental of a
-- deleted car can still be edited. The car row is key-share locked so that a delete of
-- the car running at the same time waits for this rental and then sees it.
create function private.check_rental_car() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
    if tg_op = 'UPDATE'
       and new.car_id = old.car_id and new.company_id = old.company_id
       and not (new.status in ('rezervuar', 'aktiv') and old.status not in ('rezervuar', 'aktiv')) then
        return new;
    end if;
    perform 1 from public.cars c
        where c.id = new.car_id and c.company_id = new.company_id
        for key share;
    if not found then
        raise exception 'insert or update on table "rentals" violates foreign key constraint "rentals_car_id_fkey"'
            using errcode = 'foreign_key_violation',
                  detail = format('Key (car_id)=(%s) is not present in table "cars".', new.car_id),
                  table = 'rentals', constraint = 'rentals_car_id_fkey';
    end if;
    return new;
end
$$;

create trigger check_rental_car before insert or update on public.rentals
    for each row execute function private.check_rental_car();

-- A car that a booked or running rental names stays; the history of finished and
-- cancelled rentals does not hold it. When the whole company goes, everything goes.
create function private.guard_car_delete() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
    if not exists (select 1 from public.companies co where co.id = old.company_id) then
        return old;
    end if;
    if exists (select 1 from public.rentals r
               where r.car_id = old.id and r.status in ('rezervuar', 'aktiv')) then
        raise exception 'update or delete on table "cars" violates foreign key constraint "rentals_car_id_fkey" on table "rentals"'
            using errcode = 'foreign_key_violation',
                  detail = format('Key (id)=(%s) is still referenced from table "rentals".', old.id),
                  table = 'cars', constraint = 'rentals_car_id_fkey';
    end if;
    return old;
end
$$;

create trigger guard_car_delete before delete on public.cars
    for each row execute function private.guard_car_delete();
