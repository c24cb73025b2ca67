#pragma once
// How many threads work that is split up may run on at once.

namespace norvia {

// The processors that this process may run on (its affinity), which may be
// fewer than the machine has; at least one.
unsigned UsableProcessors();

}  // namespace norvia
