#pragma once

namespace kavlo {

// The room client groupings (core/clients.h) reuse on this thread, megabytes for a large
// company, given back; the next grouping takes it again. For quiet moments, not between
// groupings.
void dropGroupingRoom();

} // namespace kavlo
