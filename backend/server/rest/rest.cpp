#include "app.h"
#include "identity.h"

namespace kb {

void registerRest(App &app)
{
    app.route("*", "/rest/v1/*", [](App &a, Request req) -> Task<Response> {
        const auto id = identify(req, a.settings());
        if (!id.ok)
            co_return identityErrorResponse(id);
        co_return Response::json(404, errorJson("PGRST205", "Could not find the table in the schema cache"));
    });
}

} // namespace kb
