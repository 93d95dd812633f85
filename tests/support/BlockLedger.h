// The global memory blocks a test saw the product allocate, free and hand to
// the clipboard (through stand-ins patched into an import table), and the
// check that none of them leaked.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

struct BlockLedger {
    std::vector<HGLOBAL> allocated;
    std::vector<HGLOBAL> freed;
    std::vector<HANDLE> taken;   // by SetClipboardData

    // GlobalReAlloc moved a block: the ledger follows it.
    void Moved(HGLOBAL from, HGLOBAL to);
};

// Every block allocated was freed or taken by the clipboard, exactly once, and
// nothing else was freed or taken.
::testing::AssertionResult EveryBlockFreedOrTaken(const BlockLedger& ledger);
