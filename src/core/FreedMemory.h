#pragma once

namespace olto {

// Freed memory of up to tens of megabytes stays with the allocator for the next request instead
// of going back to the system at once. An agent turn frees megabytes of temporaries and asks for
// as much again a moment later; memory handed back and asked for again is fresh, and on a
// virtual machine a page touched for the first time costs tens of times what writing it does.
// Called first thing in a process; once is enough.
void keepFreedMemoryForReuse();

// Hands what the allocator keeps back to the system `freedMemoryReleaseDelay` seconds from now,
// when the work that freed it has settled (calls meanwhile make one). For the ends of large
// work, so that what was kept for reuse does not stay with an idle process.
void releaseFreedMemorySoon();
inline constexpr double freedMemoryReleaseDelay = 1.0;

// Drops a release that is still to come, for work about to write much fresh memory: a screen
// capture (which a push-to-talk press is followed by) would otherwise fault in again, page by
// page, what the release had just handed back. The end of that work asks for a release again.
void holdOffFreedMemoryRelease();

} // namespace olto
