/*
 * Keeps the ledger following blocks through reallocation and checks its balance: each allocated
 * handle must appear exactly once across freed and taken, and the totals must match.
 */
#include "BlockLedger.h"

#include <algorithm>

void BlockLedger::Moved(HGLOBAL from, HGLOBAL to)
{
    // Every record of the old handle is rewritten, so a later free of the new handle balances the
    // original allocation.
    std::replace(allocated.begin(), allocated.end(), from, to);
}

::testing::AssertionResult EveryBlockFreedOrTaken(const BlockLedger& ledger)
{
    for (HGLOBAL memory : ledger.allocated) {
        const auto freed = std::count(ledger.freed.begin(), ledger.freed.end(), memory);
        const auto taken = std::count(ledger.taken.begin(), ledger.taken.end(), memory);
        if (freed + taken != 1)
            return ::testing::AssertionFailure() << "block " << memory << " freed " << freed << ", taken " << taken;
    }
    // Each allocated block already accounts for one entry, so equal totals leave no room for an
    // unallocated handle: allocated {A}, freed {A}, taken {C} passes the loop but gives 2 against
    // 1.
    if (ledger.freed.size() + ledger.taken.size() != ledger.allocated.size())
        return ::testing::AssertionFailure() << "freed or gave away a block it did not allocate";
    return ::testing::AssertionSuccess();
}
