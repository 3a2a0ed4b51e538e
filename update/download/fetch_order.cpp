/*
 * Picks the next transfer's kind from the caller's counts alone, keeping no state between calls.
 */
#include "update/download/fetch_order.h"

#include <algorithm>

int bulkShare(int slots) { return std::clamp(slots / 4, 1, std::max(1, slots)); }

std::optional<PartKind> nextKind(const RunningMix& running, bool bulkWaits, bool smallWaits) {
    if (running.bulk + running.small >= running.slots) return std::nullopt;
    const bool bulkRoom = bulkWaits && running.bulk < running.bulkSlots;
    if (!smallWaits) return bulkRoom ? std::optional(PartKind::Bulk) : std::nullopt;
    // With 16 slots and both kinds waiting, bulk goes first until 4 run; then small files take the
    // rest.
    return bulkRoom && running.bulk < bulkShare(running.slots) ? PartKind::Bulk : PartKind::Small;
}
