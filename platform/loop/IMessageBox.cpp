/*
 * Keeps the process-wide message box as an atomically swapped installed pointer, falling back to a
 * lazily built QtMessageBox when none is installed.
 */
#include "platform/loop/IMessageBox.h"

#include "platform/loop/QtMessageBox.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<IMessageBox*> g_installed{nullptr};

IMessageBox& DefaultMessageBox()
{
    static QtMessageBox box;
    return box;
}
}  // namespace

IMessageBox& CurrentMessageBox()
{
    IMessageBox* box = g_installed.load();
    return box ? *box : DefaultMessageBox();
}

IMessageBox* InstallMessageBox(IMessageBox* box)
{
    return g_installed.exchange(box);
}

}  // namespace platform
