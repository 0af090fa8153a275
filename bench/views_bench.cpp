// The store's views over the large company, timed with Google Benchmark.
#include "core/clients.h"
#include "core/reports.h"
#include "core/store_views.h"
#include "large_data.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <benchmark/benchmark.h>

namespace {

using namespace kavlo;

const StoreData &data()
{
    static const StoreData d = bench::loadStoreData(bench::dataDir());
    return d;
}

QDateTime now()
{
    return QDateTime::currentDateTime();
}

void BM_alertCount(benchmark::State &state)
{
    const StoreData &d = data();
    const QDateTime t = now();
    for (auto _ : state)
        benchmark::DoNotOptimize(alertCount(d, t));
}
BENCHMARK(BM_alertCount)->Unit(benchmark::kMillisecond);

void BM_conflictsFor(benchmark::State &state)
{
    const StoreData &d = data();
    const QString car = d.cars.values().at(d.cars.size() / 2)->id;
    const QDateTime start = now().addDays(3);
    const QDateTime end = start.addDays(4);
    for (auto _ : state)
        benchmark::DoNotOptimize(conflictsFor(d, car, start, end));
}
BENCHMARK(BM_conflictsFor)->Unit(benchmark::kMillisecond);

void BM_carsSorted(benchmark::State &state)
{
    const StoreData &d = data();
    for (auto _ : state)
        benchmark::DoNotOptimize(carsSorted(d));
}
BENCHMARK(BM_carsSorted)->Unit(benchmark::kMillisecond);

void BM_rentalsSorted(benchmark::State &state)
{
    const StoreData &d = data();
    for (auto _ : state)
        benchmark::DoNotOptimize(rentalsSorted(d));
}
BENCHMARK(BM_rentalsSorted)->Unit(benchmark::kMillisecond);

void BM_buildClients(benchmark::State &state)
{
    const StoreData &d = data();
    for (auto _ : state)
        benchmark::DoNotOptimize(buildClients(d.rentals.values()));
}
BENCHMARK(BM_buildClients)->Unit(benchmark::kMillisecond);

void BM_expensesSorted(benchmark::State &state)
{
    const StoreData &d = data();
    for (auto _ : state)
        benchmark::DoNotOptimize(expensesSorted(d));
}
BENCHMARK(BM_expensesSorted)->Unit(benchmark::kMillisecond);

// What a page rebuild on an unchanged store pays: the three large views, kept.
void BM_memoizedViews(benchmark::State &state)
{
    const StoreData &d = data();
    ViewMemo memo;
    memo.clients(d);
    memo.rentalsSorted(d);
    memo.expensesSorted(d);
    for (auto _ : state) {
        benchmark::DoNotOptimize(memo.clients(d));
        benchmark::DoNotOptimize(memo.rentalsSorted(d));
        benchmark::DoNotOptimize(memo.expensesSorted(d));
    }
}
BENCHMARK(BM_memoizedViews)->Unit(benchmark::kMillisecond);

// A switch of the reports page to a year: the readings of the records are kept from the
// last change of the data.
void BM_computeReportYear(benchmark::State &state)
{
    const StoreData &d = data();
    const ReportBasis basis(d, true);
    const int year = now().date().year();
    const QDateTime start(QDate(year, 1, 1), QTime(0, 0));
    const QDateTime end(QDate(year + 1, 1, 1), QTime(0, 0));
    for (auto _ : state)
        benchmark::DoNotOptimize(computeReport(d, basis, start, end, QStringLiteral("all")));
}
BENCHMARK(BM_computeReportYear)->Unit(benchmark::kMillisecond);

// What the reports page pays first after a change of the data: reading every record.
void BM_reportBasis(benchmark::State &state)
{
    const StoreData &d = data();
    for (auto _ : state)
        benchmark::DoNotOptimize(ReportBasis(d, true));
}
BENCHMARK(BM_reportBasis)->Unit(benchmark::kMillisecond);

// The year report without kept readings, as a one-off caller computes it.
void BM_computeReportYearAlone(benchmark::State &state)
{
    const StoreData &d = data();
    const int year = now().date().year();
    const QDateTime start(QDate(year, 1, 1), QTime(0, 0));
    const QDateTime end(QDate(year + 1, 1, 1), QTime(0, 0));
    for (auto _ : state)
        benchmark::DoNotOptimize(computeReport(d, start, end, QStringLiteral("all")));
}
BENCHMARK(BM_computeReportYearAlone)->Unit(benchmark::kMillisecond);

void BM_nextContractNo(benchmark::State &state)
{
    const StoreData &d = data();
    const QDateTime t = now();
    for (auto _ : state)
        benchmark::DoNotOptimize(nextContractNo(d, t));
}
BENCHMARK(BM_nextContractNo)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    data(); // load once, outside the timings
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
