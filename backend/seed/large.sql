-- A large company for measuring: 500 cars, 100 000 rentals and 50 000 expenses, made
-- inside the database in a few seconds; when the setting kavlo.large_rentals is set
-- (`--seed large:<n>`), n rentals, a car for every 200 and an expense for every two. Every
-- row is derived from its number, so two runs on two machines hold the same data (dates
-- are relative to the first run). Running this again changes nothing.
--
-- Rentals follow each other per car, five days apart, from about three years back to a
-- hundred days ahead, picked up at varied times of the day; each row has its own
-- created_at, as bookings made one by one do. The client is one of n / 5 people, each
-- with files, and every second rental carries both inspections with damage marks. The
-- owner's password is the setting kavlo.demo_password when it is set, else the default
-- below. The last statement lists the account for the server to print.

create temporary table large_size on commit drop as
select n as rentals, greatest(1, n / 200) as cars, greatest(1, n / 2) as expenses, greatest(1, n / 5) as clients
from (select coalesce(nullif(current_setting('kavlo.large_rentals', true), '')::int, 100000) as n) as s;

insert into public.companies (id, name, contact, notes, active, created_at)
values ('c0000000-0000-4000-8000-0000000000aa', 'Flota e Madhe Rent', '+355 69 000 0000',
        'Kompani për matje.', true, now() - interval '1100 days')
on conflict do nothing;

insert into auth.users (id, aud, role, email, encrypted_password, email_confirmed_at,
                        raw_app_meta_data, raw_user_meta_data, created_at, updated_at)
values ('a0000000-0000-4000-8000-0000000000aa', 'authenticated', 'authenticated', 'pronari@flota-e-madhe.example',
        extensions.crypt(coalesce(nullif(current_setting('kavlo.demo_password', true), ''), 'Flota-2026'),
                         extensions.gen_salt('bf', 10)),
        now(), '{"provider": "email", "providers": ["email"],
                 "company_id": "c0000000-0000-4000-8000-0000000000aa", "role": "owner"}'::jsonb,
        '{"full_name": "Pronari i Flotës"}'::jsonb, now(), now())
on conflict do nothing;

insert into public.company_settings (company_id, data)
values ('c0000000-0000-4000-8000-0000000000aa', jsonb_build_object(
    'tradeName', 'Flota e Madhe Rent', 'company', 'Flota e Madhe SHPK', 'nipt', 'L00000000A',
    'city', 'Tiranë', 'currency', '€', 'alertDays', 30, 'deposit', 200))
on conflict do nothing;

-- Car n has the id ...-cb0000000nnn (hex of n), so rentals and expenses can name it.
insert into public.cars (id, company_id, plate, make, model, year, color, seats, fuel, gear, status,
                         km, rate, vin, docs, doc_files, notes, created_at)
select ('cb000000-0000-4000-8000-' || lpad(to_hex(n), 12, '0'))::uuid,
       'c0000000-0000-4000-8000-0000000000aa',
       'A' || chr(65 + n % 26) || ' ' || lpad((n * 7 % 1000)::text, 3, '0') || ' ' || chr(65 + n / 26 % 26)
           || chr(65 + n % 23),
       (array['Volkswagen', 'Mercedes-Benz', 'Toyota', 'Hyundai', 'Kia', 'Audi', 'Opel', 'BMW'])[1 + n % 8],
       (array['Golf', 'C 220 d', 'Yaris', 'Tucson', 'Sportage', 'A4', 'Corsa', '320d'])[1 + n % 8],
       2015 + n % 10, (array['Gri', 'E zezë', 'E bardhë', 'Blu', 'E kuqe'])[1 + n % 5], 5,
       (array['Naftë', 'Benzinë', 'Hibrid'])[1 + n % 3], (array['Manual', 'Automatik'])[1 + n % 2],
       case when n % 40 = 0 then 'mirembajtje' else 'aktiv' end,
       20000 + n * 311 % 180000, 25 + n % 60, 'WVWZZZ' || lpad(n::text, 11, '0'),
       jsonb_build_object(
           'tpl', to_char(current_date + (n * 37 % 400 - 20), 'YYYY-MM-DD'),
           'kasko', to_char(current_date + (n * 53 % 400 - 20), 'YYYY-MM-DD'),
           'kolaudim', to_char(current_date + (n * 71 % 400 - 20), 'YYYY-MM-DD'),
           'taksa', to_char(current_date + (n * 89 % 400 - 20), 'YYYY-MM-DD'),
           'leje', to_char(current_date + (n * 97 % 400 - 20), 'YYYY-MM-DD')),
       jsonb_build_object('tpl', jsonb_build_array(jsonb_build_object(
           'path', 'cars/' || n || '/tpl.pdf', 'name', 'tpl.pdf', 'type', 'application/pdf', 'size', 84000))),
       '', now() - interval '1100 days'
from generate_series(1, (select cars from large_size)) as n
on conflict do nothing;

-- Rental n is the (n / cars)-th of car 1 + n % cars: 200 per car, one every five days.
insert into public.rentals (id, company_id, car_id, contract_no, start_at, end_at, pickup_place, return_place,
                            client, rate, extra, days, total, deposit, paid, kasko, status, notes,
                            checkout, checkin, created_at)
select ('bb000000-0000-4000-8000-' || lpad(to_hex(r.n), 12, '0'))::uuid,
       'c0000000-0000-4000-8000-0000000000aa',
       ('cb000000-0000-4000-8000-' || lpad(to_hex(1 + r.n % r.cars), 12, '0'))::uuid,
       to_char(r.start_at, 'YYYY') || '/' || lpad(r.n::text, 6, '0'),
       r.start_at, r.start_at + r.days * interval '1 day',
       (array['Tiranë', 'Aeroporti Nënë Tereza', 'Durrës', 'Vlorë'])[1 + r.n % 4],
       (array['Tiranë', 'Aeroporti Nënë Tereza', 'Sarandë'])[1 + r.n % 3],
       jsonb_build_object(
           'name', (array['Elira', 'Besnik', 'Marco', 'Klodiana', 'Ardit', 'Jonida', 'Gentian', 'Ana',
                          'Luan', 'Mira'])[1 + r.c % 10] || ' '
                   || (array['Dervishi', 'Gjoka', 'Rossi', 'Meta', 'Leka', 'Basha', 'Çela', 'Hoxha',
                             'Shehu', 'Krasniqi'])[1 + r.c / 10 % 10] || ' ' || (r.c / 100 + 1),
           'idType', 'ID', 'idNo', 'J' || lpad(r.c::text, 8, '0') || 'K', 'license', 'AL' || lpad(r.c::text, 7, '0'),
           'licenseExpiry', '2030-05-14', 'phone', '+355 68 ' || lpad(r.c::text, 7, '0'),
           'email', 'klient' || r.c || '@example.com',
           'nationality', (array['Shqiptare', 'Italiane', 'Gjermane', 'Kosovare'])[1 + r.c % 4],
           'birth', to_char(date '1960-01-01' + r.c % 15000, 'YYYY-MM-DD'), 'address', 'Rruga ' || r.c || ', Tiranë',
           'docs', jsonb_build_object(
               'id', jsonb_build_array(
                   jsonb_build_object('path', 'clients/' || r.c || '/id-1.jpg', 'name', 'id-1.jpg',
                                      'type', 'image/jpeg', 'size', 210000),
                   jsonb_build_object('path', 'clients/' || r.c || '/id-2.jpg', 'name', 'id-2.jpg',
                                      'type', 'image/jpeg', 'size', 198000)),
               'license', jsonb_build_array(
                   jsonb_build_object('path', 'clients/' || r.c || '/license.jpg', 'name', 'license.jpg',
                                      'type', 'image/jpeg', 'size', 176000)))),
       r.rate, 0, r.days, r.rate * r.days, 200, case when r.status = 'perfunduar' then r.rate * r.days else 0 end,
       r.n % 3 = 0, r.status, '',
       case when r.n % 2 = 0 then jsonb_build_object(
           'at', to_char(r.start_at at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"'),
           'km', 20000 + r.n, 'fuel', 8,
           'marks', jsonb_build_array(jsonb_build_object('x', 40 + r.n % 200, 'y', 60 + r.n % 120,
                                                         'type', 'Gërvishtje', 'note', 'Dera e pasme')),
           'photos', jsonb_build_array(jsonb_build_object('path', 'rentals/' || r.n || '/out-1.jpg')),
           'notes', '', 'staff', 'Pronari i Flotës', 'accepted', true) end,
       case when r.n % 2 = 0 then jsonb_build_object(
           'at', to_char((r.start_at + r.days * interval '1 day') at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"'),
           'km', 20300 + r.n, 'fuel', 6,
           'marks', jsonb_build_array(
               jsonb_build_object('x', 40 + r.n % 200, 'y', 60 + r.n % 120, 'type', 'Gërvishtje',
                                  'note', 'Dera e pasme'),
               jsonb_build_object('x', 150, 'y', 90, 'type', 'Goditje', 'note', 'Parakolpi')),
           'photos', jsonb_build_array(jsonb_build_object('path', 'rentals/' || r.n || '/in-1.jpg')),
           'notes', '', 'staff', 'Pronari i Flotës', 'accepted', true) end,
       -- booked a few days ahead, never later than an hour ago; microseconds apart
       least(r.start_at - (2 + r.n % 20) * interval '1 day', now() - interval '1 hour' - (r.n % 1000) * interval '1 minute')
           + r.n * interval '1 microsecond'
from (
    select s.n, s.c, s.days, s.start_at, s.cars, 25 + (1 + s.n % s.cars) % 60 as rate,
           case when s.n % 37 = 0 then 'anuluar'
                when s.start_at + s.days * interval '1 day' < now() then 'perfunduar'
                when s.start_at <= now() then 'aktiv'
                else 'rezervuar' end as status
    from (
        select n, (n::bigint * 7919 % z.clients)::int as c, 1 + n % 4 as days, z.cars,
               -- from 07:00 to 17:45: a rental of four days still ends before the next one
               date_trunc('day', now()) - interval '900 days' + (n / z.cars) * interval '5 days'
                   + (n % z.cars % 5) * interval '1 day' + interval '7 hours'
                   + (n * 37 % 44) * interval '15 minutes' as start_at
        from large_size as z, generate_series(0, z.rentals - 1) as n
    ) as s
) as r
on conflict do nothing;

insert into public.expenses (id, company_id, car_id, date, category, description, amount, km, next_km, files,
                             created_at)
select ('eb000000-0000-4000-8000-' || lpad(to_hex(n), 12, '0'))::uuid,
       'c0000000-0000-4000-8000-0000000000aa',
       ('cb000000-0000-4000-8000-' || lpad(to_hex(1 + n % z.cars), 12, '0'))::uuid,
       current_date - 1000 + (n::bigint * 1000 / z.expenses)::int,
       (array['Vaj dhe filtra', 'Servis i plotë', 'Frena', 'Goma', 'Larje / pastrim', 'Siguracion'])[1 + n % 6],
       'Shpenzim ' || n, 15 + n % 600, 20000 + n / 5, case when n % 6 < 2 then 30000 + n / 5 end,
       case when n % 4 = 0 then jsonb_build_array(jsonb_build_object(
           'path', 'expenses/' || n || '/fature.pdf', 'name', 'fature.pdf', 'type', 'application/pdf',
           'size', 52000)) else '[]'::jsonb end,
       now() - interval '1000 days' + (n::bigint * 1000 / z.expenses) * interval '1 day'
           + (n % 600) * interval '1 minute' + n * interval '1 microsecond'
from large_size as z, generate_series(0, z.expenses - 1) as n
on conflict do nothing;

analyze public.cars;
analyze public.rentals;
analyze public.expenses;

select 'owner' as role, 'pronari@flota-e-madhe.example' as email,
       coalesce(nullif(current_setting('kavlo.demo_password', true), ''), 'Flota-2026') as password;
