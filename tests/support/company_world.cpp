/*
 * Fills a database with a fixed cast of companies, accounts and their records, under constant ids
 * so that a test can name a row without querying for it. ids() is the one table of names, and id()
 * and expand() both read from it. build() expands its own script and runs it in a single
 * runScript() call, then checks the profile count. publishTables() is a separate step that changes
 * the publication and adds no rows.
 */
#include "company_world.h"

#include "act_as.h"

#include <QRegularExpression>

namespace kavlo::test {

const QHash<QString, QString> &CompanyWorld::ids()
{
    // Built once on the first call, so the returned reference stays valid for later callers.
    // "missing" has an id here but build() inserts no row with it, which gives tests an id that
    // matches nothing.
    static const QHash<QString, QString> map{
        {"companyA", "c0000000-0000-4000-8000-00000000000a"},
        {"companyB", "c0000000-0000-4000-8000-00000000000b"},
        {"companyC", "c0000000-0000-4000-8000-00000000000c"},
        {"ownerA", "a0000000-0000-4000-8000-0000000000a1"},
        {"staffA", "a0000000-0000-4000-8000-0000000000a2"},
        {"blockedA", "a0000000-0000-4000-8000-0000000000a3"},
        {"ownerB", "a0000000-0000-4000-8000-0000000000b1"},
        {"ownerC", "a0000000-0000-4000-8000-0000000000c1"},
        {"admin", "a0000000-0000-4000-8000-0000000000ad"},
        {"loner", "a0000000-0000-4000-8000-000000000099"},
        {"carA1", "ca000000-0000-4000-8000-0000000000a1"},
        {"carA2", "ca000000-0000-4000-8000-0000000000a2"},
        {"carB1", "ca000000-0000-4000-8000-0000000000b1"},
        {"carC1", "ca000000-0000-4000-8000-0000000000c1"},
        {"rentalA", "b0000000-0000-4000-8000-0000000000a1"},
        {"rentalB", "b0000000-0000-4000-8000-0000000000b1"},
        {"expenseA", "e0000000-0000-4000-8000-0000000000a1"},
        {"expenseB", "e0000000-0000-4000-8000-0000000000b1"},
        {"missing", "f0000000-0000-4000-8000-0000000000ff"},
    };
    return map;
}

// An unknown name gives an empty string, whereas expand() leaves it in the text as typed.
QString CompanyWorld::id(const QString &name)
{
    return ids().value(name);
}

QString CompanyWorld::expand(QString text)
{
    // Only letters and digits may stand between the braces, so JSON in the script, such as '{}' or
    // {"city": ...}, is left alone while a {companyA} nested inside it is still replaced.
    static const QRegularExpression token(R"(\{([A-Za-z0-9]+)\})");
    QString out;
    qsizetype last = 0;
    auto it = token.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // Copies the text between two tokens. In "x {carA1} y" this adds "x ", the id follows,
        // last becomes 9, and the copy after the loop adds " y".
        out += text.mid(last, m.capturedStart() - last);
        const auto value = ids().value(m.captured(1));
        // An unknown name keeps its braces, so a typo shows up in the SQL instead of vanishing.
        out += value.isEmpty() ? m.captured(0) : value;
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

QString CompanyWorld::publishTables(TestDatabase &db)
{
    db.query("alter publication supabase_realtime add table public.cars, public.rentals, public.expenses, "
             "public.company_settings");
    return db.lastError();
}

QString CompanyWorld::build(TestDatabase &db)
{
    // Order matters: the accounts' metadata names companies, and the profile update needs the rows
    // that the sign-up trigger makes from auth.users. The accounts share one password, hashed at
    // bcrypt cost 4, the lowest pgcrypto accepts, to keep the build quick. Both rentals carry the
    // same contract number in different companies, so the build also relies on numbers not having
    // to be unique across companies.
    const QString script = expand(R"sql(
insert into public.companies (id, name, active) values
    ('{companyA}', 'Alfa Rent', true), ('{companyB}', 'Beta Cars', true), ('{companyC}', 'Gama Auto', false);
insert into auth.users (id, email, encrypted_password, email_confirmed_at,
                        raw_app_meta_data, raw_user_meta_data)
select u.id::uuid, u.email, extensions.crypt('Sekret-123', extensions.gen_salt('bf', 4)), now(), u.app::jsonb,
       jsonb_build_object('full_name', u.name)
from (values
    ('{ownerA}', 'owner.a@alfa.example', 'Ana Alfa', '{"company_id": "{companyA}", "role": "owner"}'),
    ('{staffA}', 'staff.a@alfa.example', 'Sokol Alfa', '{"company_id": "{companyA}", "role": "staff"}'),
    ('{blockedA}', 'blocked.a@alfa.example', 'Blerta Alfa', '{"company_id": "{companyA}", "role": "staff"}'),
    ('{ownerB}', 'owner.b@beta.example', 'Besa Beta', '{"company_id": "{companyB}", "role": "owner"}'),
    ('{ownerC}', 'owner.c@gama.example', 'Genc Gama', '{"company_id": "{companyC}", "role": "owner"}'),
    ('{admin}', 'admin@operator.example', 'Ada Admin', '{}'),
    ('{loner}', 'loner@nowhere.example', 'Lulzim Vetëm', '{}')
) as u(id, email, name, app);
update public.profiles set active = false where id = '{blockedA}';
insert into public.admins (user_id) values ('{admin}');
insert into public.cars (id, company_id, plate, make, model, km) values
    ('{carA1}', '{companyA}', 'AA 101 AA', 'Volkswagen', 'Golf', 1000),
    ('{carA2}', '{companyA}', 'AA 102 AA', 'Toyota', 'Yaris', 2000),
    ('{carB1}', '{companyB}', 'BB 201 BB', 'Kia', 'Ceed', 3000),
    ('{carC1}', '{companyC}', 'CC 301 CC', 'Opel', 'Astra', 4000);
insert into public.rentals (id, company_id, car_id, contract_no, start_at, end_at, status) values
    ('{rentalA}', '{companyA}', '{carA1}', '2026/001', now() - interval '5 days', now() - interval '3 days',
     'perfunduar'),
    ('{rentalB}', '{companyB}', '{carB1}', '2026/001', now() - interval '5 days', now() - interval '3 days',
     'perfunduar');
insert into public.expenses (id, company_id, car_id, date, category, amount) values
    ('{expenseA}', '{companyA}', '{carA1}', current_date, 'Goma', 120),
    ('{expenseB}', '{companyB}', '{carB1}', current_date, 'Frena', 90);
insert into public.company_settings (company_id, data) values
    ('{companyA}', '{"city": "Tiranë"}'), ('{companyB}', '{"city": "Durrës"}');
select count(*) from public.profiles;
)sql");
    // PostgreSQL runs a multi-statement simple query as one transaction, so a failing statement
    // leaves none of these rows behind.
    const auto r = runScript(db, script);
    if (!r.ok())
        return r.message;
    // The script's last select counts the profiles: three people of company A, two other owners,
    // the admin and the loner make 7. Without this check a trigger that made no profiles could go
    // unnoticed, since an update that matches no row is not an error. Profiles already in the
    // database would make the count fail too.
    if (r.outcome() != "7")
        return "expected 7 profiles from the sign-up trigger, got " + r.outcome();
    return {};
}

} // namespace kavlo::test
