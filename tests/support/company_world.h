#pragma once
// Two working companies and the people around them, arranged as the superuser for row
// rule and integrity tests. Accounts are made through auth.users, so their profiles come
// from the sign-up trigger.
//
//   company A (active): ownerA, staffA, blockedA (profile suspended); cars carA1, carA2;
//                       rentalA (finished, carA1); expenseA (carA1); its settings
//   company B (active): ownerB; car carB1; rentalB (finished); expenseB; its settings
//   company C (suspended): ownerC; car carC1
//   admin: an administrator without a company; loner: an account without a company
//
// expand() replaces {name} in a text by the id of that name, e.g. {carA1}.
#include "test_backend.h"

#include <QHash>
#include <QString>

namespace kavlo::test {

class CompanyWorld {
public:
    static const QHash<QString, QString> &ids();
    static QString id(const QString &name);
    static QString expand(QString text);

    // Arranges everything in db; returns the error, empty on success.
    static QString build(TestDatabase &db);
    // Puts the company tables in the publication "supabase_realtime", for tests of Postgres
    // Changes itself: a project may publish them, though the app listens on its company's
    // private topic instead. Returns the error, empty on success.
    static QString publishTables(TestDatabase &db);
};

} // namespace kavlo::test
