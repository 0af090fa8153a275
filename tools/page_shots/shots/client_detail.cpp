// The client detail: a client with files and several rentals, and one without files.
#include "page_shot.h"

#include "core/clients.h"
#include "core/store.h"
#include "features/clients/client_detail.h"

namespace {

// The client with the most rentals among those with (or without) identity files.
void openClient(kavlo::shots::Context &c, bool withFiles)
{
    const QList<kavlo::ClientSummary> clients = c.store->clients();
    const kavlo::ClientSummary *best = nullptr;
    for (const kavlo::ClientSummary &s : clients) {
        if (s.idDocs().isEmpty() == withFiles)
            continue;
        if (!best || s.rentals().size() > best->rentals().size())
            best = &s;
    }
    if (best)
        kavlo::shots::detach(kavlo::showClientDetail(c.shell, best->key()));
}

} // namespace

KAVLO_PAGE_SHOT("client-detail", [](kavlo::shots::Context &c) { openClient(c, true); })
KAVLO_PAGE_SHOT("client-detail-nofiles", [](kavlo::shots::Context &c) { openClient(c, false); })
