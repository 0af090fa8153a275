-- The application's tables. Ids and "created_at" come from the database; "updated_at"
-- is kept by a trigger (0030). JSON held inside rows is jsonb, and its shape is checked
-- where a reader would refuse the whole table over one bad row.

create table public.companies (
    id uuid primary key default gen_random_uuid(),
    name text not null default '',
    contact text not null default '',
    notes text not null default '',
    active boolean not null default true,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now()
);

-- The service operator's administrators.
create table public.admins (
    user_id uuid primary key references auth.users (id) on delete cascade,
    created_at timestamptz not null default now()
);

-- One per account. A deleted company leaves its accounts without a company.
create table public.profiles (
    id uuid primary key references auth.users (id) on delete cascade,
    company_id uuid references public.companies (id) on delete set null,
    email text not null default '',
    full_name text not null default '',
    role text not null default 'staff' check (role in ('owner', 'staff')),
    active boolean not null default true,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now()
);
create index profiles_company_id_idx on public.profiles (company_id);

create table public.cars (
    id uuid primary key default gen_random_uuid(),
    company_id uuid not null references public.companies (id) on delete cascade,
    plate text not null default '',
    make text not null default '',
    model text not null default '',
    year integer,
    color text not null default '',
    seats integer,
    fuel text not null default '',
    gear text not null default '',
    status text not null default 'aktiv' check (status in ('aktiv', 'mirembajtje')),
    km integer not null default 0,
    rate numeric not null default 0,
    vin text not null default '',
    docs jsonb not null default '{}'::jsonb check (jsonb_typeof(docs) = 'object'),
    doc_files jsonb not null default '{}'::jsonb check (jsonb_typeof(doc_files) = 'object'),
    notes text not null default '',
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now(),
    -- lets expenses name their car together with its company
    constraint cars_company_id_id_key unique (company_id, id)
);
create index cars_company_id_idx on public.cars (company_id);

-- "car_id" is no foreign key: finished and cancelled rentals keep the id of a car that
-- has since been deleted. Triggers (0030) check the car on writes and refuse deleting a
-- car that a booked or running rental still names.
create table public.rentals (
    id uuid primary key default gen_random_uuid(),
    company_id uuid not null references public.companies (id) on delete cascade,
    car_id uuid not null,
    contract_no text not null default '',
    start_at timestamptz not null,
    end_at timestamptz not null,
    pickup_place text not null default '',
    return_place text not null default '',
    client jsonb not null default '{}'::jsonb check (jsonb_typeof(client) = 'object'),
    rate numeric not null default 0,
    extra numeric not null default 0,
    days integer not null default 1,
    total numeric not null default 0,
    deposit numeric not null default 0,
    paid numeric not null default 0,
    kasko boolean not null default false,
    status text not null default 'rezervuar'
        check (status in ('rezervuar', 'aktiv', 'perfunduar', 'anuluar')),
    notes text not null default '',
    checkout jsonb check (checkout is null or jsonb_typeof(checkout) = 'object'),
    checkin jsonb check (checkin is null or jsonb_typeof(checkin) = 'object'),
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now(),
    constraint rentals_period_check check (end_at > start_at)
);
create index rentals_company_id_idx on public.rentals (company_id);
create index rentals_car_id_idx on public.rentals (car_id);
-- Two rentals of one company never share a contract number; an empty one is no number.
create unique index rentals_company_contract_no_key on public.rentals (company_id, contract_no)
    where contract_no <> '';

-- A car's expenses go with the car.
create table public.expenses (
    id uuid primary key default gen_random_uuid(),
    company_id uuid not null references public.companies (id) on delete cascade,
    car_id uuid not null,
    date date not null,
    category text not null default '',
    description text not null default '',
    amount numeric not null default 0,
    km integer,
    next_km integer,
    files jsonb not null default '[]'::jsonb check (jsonb_typeof(files) = 'array'),
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now(),
    constraint expenses_car_id_fkey foreign key (company_id, car_id)
        references public.cars (company_id, id) on delete cascade on update cascade
);
create index expenses_company_id_idx on public.expenses (company_id);
create index expenses_car_id_idx on public.expenses (car_id);

create table public.company_settings (
    company_id uuid primary key references public.companies (id) on delete cascade,
    data jsonb not null default '{}'::jsonb check (jsonb_typeof(data) = 'object'),
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now()
);

-- What a hosted project grants on its exposed schema: every API role may try everything,
-- and row rules decide.
grant usage on schema public to anon, authenticated, service_role;
grant all on all tables in schema public to anon, authenticated, service_role;
grant all on all sequences in schema public to anon, authenticated, service_role;
alter default privileges in schema public grant all on tables to anon, authenticated, service_role;
alter default privileges in schema public grant all on sequences to anon, authenticated, service_role;
alter default privileges in schema public grant execute on functions to anon, authenticated, service_role;
