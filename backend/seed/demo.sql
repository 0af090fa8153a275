-- Demo data: one rental company in Tirana with an owner and a staff account, its fleet,
-- rentals, expenses and settings, and an administrator without a company.
--
-- Every row has a fixed id and is inserted only when missing, so running this again
-- changes nothing. Dates are relative to the first run. The accounts' password is the
-- setting kavlo.demo_password when it is set, else the demo default of each account.
-- The last statement lists the accounts (role, email, password) for the server to print.

insert into public.companies (id, name, contact, notes, active, created_at)
values ('c0000000-0000-4000-8000-000000000001', 'Shqiponja Rent a Car',
        '+355 69 204 5566 · info@shqiponja-rent.example', 'Zyra kryesore: Rruga e Durrësit, Tiranë.',
        true, now() - interval '40 days')
on conflict do nothing;

-- The sign-up trigger gives each account its profile: the owner and the staff member by
-- the company marker in their app metadata, the administrator without a company.
insert into auth.users (id, aud, role, email, encrypted_password, email_confirmed_at,
                        raw_app_meta_data, raw_user_meta_data, last_sign_in_at, created_at, updated_at)
select a.id, 'authenticated', 'authenticated', a.email,
       extensions.crypt(coalesce(nullif(current_setting('kavlo.demo_password', true), ''), a.password),
                        extensions.gen_salt('bf', 10)),
       now() - interval '40 days', a.app, jsonb_build_object('full_name', a.full_name),
       null, now() - interval '40 days', now() - interval '40 days'
from (values
    ('a0000000-0000-4000-8000-000000000001'::uuid, 'arben.hoxha@shqiponja-rent.example', 'Arben Hoxha',
     'Pronari-2026', '{"provider": "email", "providers": ["email"],
                       "company_id": "c0000000-0000-4000-8000-000000000001", "role": "owner"}'::jsonb),
    ('a0000000-0000-4000-8000-000000000002'::uuid, 'elona.krasniqi@shqiponja-rent.example', 'Elona Krasniqi',
     'Stafi-2026', '{"provider": "email", "providers": ["email"],
                     "company_id": "c0000000-0000-4000-8000-000000000001", "role": "staff"}'::jsonb),
    ('a0000000-0000-4000-8000-000000000003'::uuid, 'admin@kavlo.example', 'Dritan Shehu',
     'Admin-2026', '{"provider": "email", "providers": ["email"]}'::jsonb)
) as a(id, email, full_name, password, app)
on conflict do nothing;

insert into public.admins (user_id)
select u.id from auth.users u where u.id = 'a0000000-0000-4000-8000-000000000003'
on conflict do nothing;

insert into public.company_settings (company_id, data)
values ('c0000000-0000-4000-8000-000000000001', jsonb_build_object(
    'tradeName', 'Shqiponja Rent a Car',
    'company', 'Shqiponja Rent SHPK',
    'nipt', 'L81234567K',
    'address', 'Rruga e Durrësit, Nr. 45',
    'city', 'Tiranë',
    'phone', '+355 69 204 5566',
    'email', 'info@shqiponja-rent.example',
    'currency', '€',
    'alertDays', 30,
    'deposit', 200,
    'terms', concat_ws(E'\n',
        'Qiramarrësi duhet të jetë mbi 21 vjeç dhe të ketë patentë të vlefshme prej të paktën 2 vjetësh.',
        'Automjeti përdoret vetëm brenda Shqipërisë; udhëtimi në Kosovë, Mal të Zi ose Maqedoninë e Veriut lejohet vetëm me autorizim me shkrim.',
        'Automjeti kthehet me të njëjtin nivel karburanti; mungesa faturohet me çmimin e tregut dhe 10 € shërbim.',
        'Qiramarrësi përgjigjet për dëmet, humbjen ose vjedhjen deri në vlerën e depozitës, përveç rasteve të mbuluara nga kasko.',
        'Gjobat, pagesat e parkimit dhe shkeljet e qarkullimit gjatë qirasë i paguan qiramarrësi.',
        'Vonesa deri në 3 orë nuk faturohet; vonesa mbi 3 orë faturohet si një ditë e plotë.',
        'Ndalohet duhani, kafshët pa kafaz dhe drejtimi nga persona që nuk janë shënuar në kontratë.',
        'Dorëzimi dhe marrja në Aeroportin Nënë Tereza bëhen falas; në qytete të tjera sipas marrëveshjes.',
        'Depozita kthehet brenda 7 ditëve pas kontrollit të automjetit, nëse nuk ka dëme ose detyrime.'),
    'termsEn', concat_ws(E'\n',
        'The lessee must be over 21 years old and have held a valid driving licence for at least 2 years.',
        'The vehicle may be used only within Albania; travel to Kosovo, Montenegro or North Macedonia needs the lessor''s written authorisation.',
        'The vehicle is returned with the same fuel level; any shortfall is charged at the market price plus a 10 € service fee.',
        'The lessee is liable for damage, loss or theft up to the amount of the deposit, except for cases covered by kasko insurance.',
        'Fines, parking fees and traffic violations during the rental are paid by the lessee.',
        'A delay of up to 3 hours is free of charge; a delay of more than 3 hours is charged as one full day.',
        'Smoking, pets outside a carrier and driving by persons not named in the contract are prohibited.',
        'Delivery and collection at Tirana International Airport Mother Teresa are free; in other cities by agreement.',
        'The deposit is refunded within 7 days after the vehicle has been inspected, provided there is no damage or debt.')))
on conflict do nothing;

-- Documents: the tax of the Yaris has run out, three other documents run out within the
-- alert window, the Tucson is in the workshop.
insert into public.cars (id, company_id, plate, make, model, year, color, seats, fuel, gear, status,
                         km, rate, vin, docs, doc_files, notes, created_at)
select c.id, 'c0000000-0000-4000-8000-000000000001', c.plate, c.make, c.model, c.year, c.color, c.seats,
       c.fuel, c.gear, c.status, c.km, c.rate, c.vin,
       jsonb_build_object(
           'tpl', to_char(current_date + c.tpl, 'YYYY-MM-DD'),
           'kasko', to_char(current_date + c.kasko, 'YYYY-MM-DD'),
           'kolaudim', to_char(current_date + c.kolaudim, 'YYYY-MM-DD'),
           'taksa', to_char(current_date + c.taksa, 'YYYY-MM-DD'),
           'leje', to_char(current_date + c.leje, 'YYYY-MM-DD')),
       '{}'::jsonb, c.notes, now() - interval '39 days'
from (values
    ('ca000000-0000-4000-8000-000000000001'::uuid, 'AA 123 BB', 'Volkswagen', 'Golf', 2019, 'Gri', 5,
     'Naftë', 'Manual', 'aktiv', 128400, 35, 'WVWZZZAUZKW123456', 210, 150, 180, 95, 300, ''),
    ('ca000000-0000-4000-8000-000000000002'::uuid, 'AB 456 CD', 'Mercedes-Benz', 'C 220 d', 2021, 'E zezë', 5,
     'Naftë', 'Automatik', 'aktiv', 64200, 75, 'W1K2050041R654321', 12, 240, 200, 130, 400, 'Me navigim dhe sedilje të ngrohura.'),
    ('ca000000-0000-4000-8000-000000000003'::uuid, 'AC 789 EF', 'Toyota', 'Yaris', 2020, 'E bardhë', 5,
     'Hibrid', 'Automatik', 'aktiv', 45100, 30, 'VNKKBADS10A234567', 160, 90, 120, -5, 260, ''),
    ('ca000000-0000-4000-8000-000000000004'::uuid, 'AD 234 GH', 'Hyundai', 'Tucson', 2022, 'Blu', 5,
     'Naftë', 'Automatik', 'mirembajtje', 38900, 60, 'TMAJ381AAMJ345678', 190, 170, 250, 140, 500, 'Në servis për frenat.'),
    ('ca000000-0000-4000-8000-000000000005'::uuid, 'AE 567 JK', 'Kia', 'Sportage', 2021, 'E kuqe', 5,
     'Benzinë', 'Manual', 'aktiv', 52300, 55, 'U5YPG81ABML456789', 120, 200, 25, 220, 330, ''),
    ('ca000000-0000-4000-8000-000000000006'::uuid, 'AF 890 LM', 'Audi', 'A4', 2018, 'Argjendi', 5,
     'Naftë', 'Automatik', 'aktiv', 151000, 50, 'WAUZZZF48JA567890', 75, 60, 140, 110, 220, ''),
    ('ca000000-0000-4000-8000-000000000007'::uuid, 'AG 321 NP', 'Opel', 'Corsa', 2019, 'E bardhë', 5,
     'Benzinë', 'Manual', 'aktiv', 88700, 25, 'W0V0XEP68K4678901', 230, 180, 160, 150, 3, ''),
    ('ca000000-0000-4000-8000-000000000008'::uuid, 'AH 654 RS', 'BMW', '320d', 2020, 'Blu e errët', 5,
     'Naftë', 'Automatik', 'aktiv', 97500, 70, 'WBA5V71060FH78901', 100, 130, 90, 200, 280, '')
) as c(id, plate, make, model, year, color, seats, fuel, gear, status, km, rate, vin,
       tpl, kasko, kolaudim, taksa, leje, notes)
on conflict do nothing;

-- Rentals in every status around today: finished, running, one running late (its return
-- has passed), booked and cancelled.
insert into public.rentals (id, company_id, car_id, contract_no, start_at, end_at, pickup_place, return_place,
                            client, rate, extra, days, total, deposit, paid, kasko, status, notes,
                            checkout, checkin, created_at)
select r.id, 'c0000000-0000-4000-8000-000000000001', r.car_id,
       to_char(now(), 'YYYY') || '/' || r.seq,
       date_trunc('hour', now()) + r.start_off, date_trunc('hour', now()) + r.end_off,
       r.pickup, r.ret, r.client, r.rate, r.extra, r.days, r.rate * r.days + r.extra, 200, r.paid, r.kasko,
       r.status, r.notes,
       case when r.status in ('aktiv', 'perfunduar') then jsonb_build_object(
           'at', to_char((date_trunc('hour', now()) + r.start_off) at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"'),
           'km', r.km_out, 'fuel', 8, 'marks', '[]'::jsonb, 'photos', '[]'::jsonb,
           'notes', '', 'staff', 'Elona Krasniqi', 'accepted', true) end,
       case when r.status = 'perfunduar' then jsonb_build_object(
           'at', to_char((date_trunc('hour', now()) + r.end_off) at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"'),
           'km', r.km_in, 'fuel', 6,
           'marks', case when r.seq = '002'
                         then '[{"x": 160, "y": 120, "type": "Gërvishtje", "note": "Parakolpi i përparmë djathtas"}]'::jsonb
                         else '[]'::jsonb end,
           'photos', '[]'::jsonb, 'notes', '', 'staff', 'Arben Hoxha', 'accepted', true) end,
       date_trunc('hour', now()) + r.start_off - interval '2 days'
from (values
    ('b0000000-0000-4000-8000-000000000001'::uuid, 'ca000000-0000-4000-8000-000000000001'::uuid, '001',
     interval '-12 days', interval '-8 days', 'Tiranë', 'Tiranë', 35, 0, 4, 140, false, 'perfunduar', '',
     127600, 128400,
     '{"name": "Elira Dervishi", "idType": "ID", "idNo": "J95123456K", "license": "AL4521987",
       "licenseExpiry": "2029-05-14", "phone": "+355 68 123 4567", "email": "elira.dervishi@example.com",
       "nationality": "Shqiptare", "birth": "1992-03-08", "address": "Rruga Myslym Shyri 12, Tiranë", "docs": {}}'::jsonb),
    ('b0000000-0000-4000-8000-000000000002'::uuid, 'ca000000-0000-4000-8000-000000000002'::uuid, '002',
     interval '-9 days', interval '-6 days', 'Aeroporti Nënë Tereza', 'Tiranë', 75, 0, 3, 225, true, 'perfunduar',
     'Klienti paguan me kartë.', 63500, 64200,
     '{"name": "Besnik Gjoka", "idType": "Pasaportë", "idNo": "BA1234567", "license": "AL7788123",
       "licenseExpiry": "2027-11-02", "phone": "+355 69 765 4321", "email": "besnik.gjoka@example.com",
       "nationality": "Shqiptare", "birth": "1985-07-21", "address": "Lagjja 4, Durrës", "docs": {}}'::jsonb),
    ('b0000000-0000-4000-8000-000000000003'::uuid, 'ca000000-0000-4000-8000-000000000007'::uuid, '003',
     interval '-6 days', interval '-4 days', 'Tiranë', 'Tiranë', 25, 0, 2, 50, false, 'perfunduar', '',
     88100, 88700,
     '{"name": "Marco Rossi", "idType": "Pasaportë", "idNo": "YA7654321", "license": "U1X98765",
       "licenseExpiry": "2030-01-31", "phone": "+39 333 456 7890", "email": "marco.rossi@example.com",
       "nationality": "Italiane", "birth": "1979-10-02", "address": "Via Roma 10, Bari", "docs": {}}'::jsonb),
    ('b0000000-0000-4000-8000-000000000004'::uuid, 'ca000000-0000-4000-8000-000000000003'::uuid, '004',
     interval '-2 days', interval '3 days', 'Tiranë', 'Sarandë', 30, 20, 5, 150, false, 'aktiv',
     'Kthimi në Sarandë: +20 € shërbim.', 45100, null,
     '{"name": "Klodiana Meta", "idType": "ID", "idNo": "I05987654L", "license": "AL3344556",
       "licenseExpiry": "2028-08-19", "phone": "+355 67 222 3344", "email": "klodiana.meta@example.com",
       "nationality": "Shqiptare", "birth": "1998-12-11", "address": "Rruga e Kavajës 88, Tiranë", "docs": {}}'::jsonb),
    ('b0000000-0000-4000-8000-000000000005'::uuid, 'ca000000-0000-4000-8000-000000000005'::uuid, '005',
     interval '-5 days', interval '-6 hours', 'Tiranë', 'Tiranë', 55, 0, 5, 100, false, 'aktiv',
     'Nuk është kthyer ende; klienti njoftoi vonesë.', 52300, null,
     '{"name": "Ardit Leka", "idType": "Patentë", "idNo": "AL9012345", "license": "AL9012345",
       "licenseExpiry": "2026-12-30", "phone": "+355 69 888 1122", "email": "",
       "nationality": "Shqiptare", "birth": "1990-01-25", "address": "Shkodër", "docs": {}}'::jsonb),
    ('b0000000-0000-4000-8000-000000000006'::uuid, 'ca000000-0000-4000-8000-000000000006'::uuid, '006',
     interval '2 days', interval '6 days', 'Aeroporti Nënë Tereza', 'Aeroporti Nënë Tereza', 50, -20, 4, 0, true,
     'rezervuar', 'Zbritje për klient të rregullt.', null, null,
     '{"name": "Elira Dervishi", "idType": "ID", "idNo": "J95123456K", "license": "AL4521987",
       "licenseExpiry": "2029-05-14", "phone": "+355 68 123 4567", "email": "elira.dervishi@example.com",
       "nationality": "Shqiptare", "birth": "1992-03-08", "address": "Rruga Myslym Shyri 12, Tiranë", "docs": {}}'::jsonb),
    ('b0000000-0000-4000-8000-000000000007'::uuid, 'ca000000-0000-4000-8000-000000000001'::uuid, '007',
     interval '4 days', interval '7 days', 'Tiranë', 'Vlorë', 35, 0, 3, 0, false, 'rezervuar', '', null, null,
     '{"name": "Jonida Basha", "idType": "ID", "idNo": "H85432109M", "license": "AL6655443",
       "licenseExpiry": "2031-04-07", "phone": "+355 68 555 6677", "email": "jonida.basha@example.com",
       "nationality": "Shqiptare", "birth": "1988-06-30", "address": "Rruga Ismail Qemali 5, Vlorë", "docs": {}}'::jsonb),
    ('b0000000-0000-4000-8000-000000000008'::uuid, 'ca000000-0000-4000-8000-000000000008'::uuid, '008',
     interval '-3 days', interval '1 day', 'Tiranë', 'Tiranë', 70, 0, 4, 0, false, 'anuluar',
     'Anuluar nga klienti.', null, null,
     '{"name": "Gentian Çela", "idType": "ID", "idNo": "G70234567N", "license": "AL1122334",
       "licenseExpiry": "2027-02-15", "phone": "+355 69 333 9988", "email": "gentian.cela@example.com",
       "nationality": "Shqiptare", "birth": "1983-09-14", "address": "Rruga e Elbasanit 21, Tiranë", "docs": {}}'::jsonb)
) as r(id, car_id, seq, start_off, end_off, pickup, ret, rate, extra, days, paid, kasko, status, notes,
       km_out, km_in, client)
on conflict do nothing;

-- Expenses; the newest with a next-service km decides each car's service: the Golf and
-- the Audi are due soon, the Corsa is overdue.
insert into public.expenses (id, company_id, car_id, date, category, description, amount, km, next_km, files,
                             created_at)
select e.id, 'c0000000-0000-4000-8000-000000000001', e.car_id, current_date + e.day_off, e.category,
       e.description, e.amount, e.km, e.next_km, '[]'::jsonb, now() + e.day_off * interval '1 day'
from (values
    ('e0000000-0000-4000-8000-000000000001'::uuid, 'ca000000-0000-4000-8000-000000000001'::uuid, -30,
     'Vaj dhe filtra', 'Vaj 5W-30 dhe filtër vaji', 85, 119200, 129000),
    ('e0000000-0000-4000-8000-000000000002'::uuid, 'ca000000-0000-4000-8000-000000000002'::uuid, -25,
     'Servis i plotë', 'Servis i madh në Mercedes-Benz Tirana', 420, 60000, 75000),
    ('e0000000-0000-4000-8000-000000000003'::uuid, 'ca000000-0000-4000-8000-000000000004'::uuid, -1,
     'Frena', 'Disqe dhe fletë frenash para', 260, 38900, 58900),
    ('e0000000-0000-4000-8000-000000000004'::uuid, 'ca000000-0000-4000-8000-000000000006'::uuid, -18,
     'Vaj dhe filtra', 'Vaj, filtër ajri dhe kabine', 110, 141500, 151500),
    ('e0000000-0000-4000-8000-000000000005'::uuid, 'ca000000-0000-4000-8000-000000000007'::uuid, -60,
     'Servis i plotë', 'Servis vjetor', 190, 73000, 88000),
    ('e0000000-0000-4000-8000-000000000006'::uuid, 'ca000000-0000-4000-8000-000000000005'::uuid, -12,
     'Goma', '4 goma dimërore', 480, 51800, null),
    ('e0000000-0000-4000-8000-000000000007'::uuid, 'ca000000-0000-4000-8000-000000000003'::uuid, -8,
     'Larje / pastrim', 'Pastrim i brendshëm', 15, null, null),
    ('e0000000-0000-4000-8000-000000000008'::uuid, 'ca000000-0000-4000-8000-000000000008'::uuid, -40,
     'Siguracion', 'Kasko vjetore', 650, 92000, 112000)
) as e(id, car_id, day_off, category, description, amount, km, next_km)
on conflict do nothing;

select a.role, a.email, coalesce(nullif(current_setting('kavlo.demo_password', true), ''), a.password) as password
from (values
    (1, 'owner', 'arben.hoxha@shqiponja-rent.example', 'Pronari-2026'),
    (2, 'staff', 'elona.krasniqi@shqiponja-rent.example', 'Stafi-2026'),
    (3, 'admin', 'admin@kavlo.example', 'Admin-2026')
) as a(n, role, email, password)
order by a.n;
