// Resident size of a process holding the large store, against the JSON it was read from.
// Prints one JSON object.
#include "large_data.h"

#include <QCoreApplication>

#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

long residentKiB()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const long before = residentKiB();
    qint64 jsonBytes = 0;
    const kavlo::StoreData data = kavlo::bench::loadStoreData(kavlo::bench::dataDir(), &jsonBytes);
    malloc_trim(0); // what the parsed documents held goes back; the store stays
    const long after = residentKiB();
    std::printf("{\"rss_before_kib\": %ld, \"rss_after_kib\": %ld, \"json_bytes\": %lld, \"rentals\": %lld}\n",
                before, after, static_cast<long long>(jsonBytes), static_cast<long long>(data.rentals.size()));
    return 0;
}
