// The client detail of the client with the most rentals, one with identity files if any.
#include "page_shot.h"

#include "core/clients.h"
#include "core/store.h"
#include "features/clients/client_detail.h"

KAVLO_PAGE_SHOT("client-detail", [](kavlo::shots::Context &c) {
    const QList<kavlo::ClientSummary> clients = c.store->clients();
    const kavlo::ClientSummary *best = nullptr;
    const auto rank = [](const kavlo::ClientSummary &s) {
        return std::pair(!s.idDocs().isEmpty(), s.rentals().size());
    };
    for (const kavlo::ClientSummary &s : clients)
        if (!best || rank(s) > rank(*best))
            best = &s;
    if (best)
        kavlo::shots::detach(kavlo::showClientDetail(c.shell, best->key()));
})
