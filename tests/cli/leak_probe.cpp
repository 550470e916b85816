// tests/cli/leak_probe.cpp - loses one 16 KB block from g_malloc, as a fault of ours would, so
// that the leak test can show the command's suppressions (lsan.supp) do not hide such a leak.
#include <glib.h>

// Written through volatile, so the block cannot be optimised away; cleared before exit, so it
// is lost.
static gpointer volatile lost_block;

int main()
{
    lost_block = g_malloc(16384);
    lost_block = nullptr;
    return 0;
}
