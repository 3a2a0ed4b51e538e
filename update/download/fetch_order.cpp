#include "update/download/fetch_order.h"

#include <algorithm>

int bulkShare(int slots) { return std::clamp(slots / 4, 1, std::max(1, slots)); }

std::optional<PartKind> nextKind(const RunningMix& running, bool bulkWaits, bool smallWaits) {
    if (running.bulk + running.small >= running.slots) return std::nullopt;
    if (!bulkWaits) return smallWaits ? std::optional(PartKind::Small) : std::nullopt;
    if (!smallWaits) return PartKind::Bulk;
    return running.bulk < bulkShare(running.slots) ? PartKind::Bulk : PartKind::Small;
}
