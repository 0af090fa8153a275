-- A company's tables are read page by page in creation order; without these each page
-- sorts the company's whole table again.
create index cars_company_created_idx on public.cars (company_id, created_at, id);
create index rentals_company_created_idx on public.rentals (company_id, created_at, id);
create index expenses_company_created_idx on public.expenses (company_id, created_at, id);
