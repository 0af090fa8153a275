#pragma once

namespace kavlo {

// The heap keeps what was freed for later allocations, in a process that built a large
// company's pages that is a good part of its resident size: these hand the free pages back.
// Both return at once; the work runs off the UI thread. Call them on the UI thread: room
// kept there for reuse (dropGroupingRoom) goes too.
void returnFreedMemory();
// Once the program has been quiet for a moment after the last call (a page shown and
// painted, its transient lists gone), not after every page of a quick walk through them.
void returnFreedMemorySoon();

} // namespace kavlo
