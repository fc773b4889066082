#include "scanreport/temporary_files.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

// One for each file a run writes; a handler reads them without a lock.
constexpr int kSlots = 8;
std::atomic<const char *> slots[kSlots];
static_assert(std::atomic<const char *>::is_always_lock_free);

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void removeAndEnd(int signal_number) {
    for (std::atomic<const char *> &slot : slots) {
        if (const char *path = slot.load()) unlink(path);
    }
    // The signal is blocked while its handler runs: it ends the process on return.
    ::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void installOnce() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = removeAndEnd;
        sigemptyset(&action.sa_mask);
        for (const int signal_number : kEndingSignals) sigaddset(&action.sa_mask, signal_number);
        for (const int signal_number : kEndingSignals) {
            struct sigaction previous {};
            // A signal the caller ignores stays ignored (nohup, a shell's background job).
            if (sigaction(signal_number, nullptr, &previous) == 0 &&
                previous.sa_handler != SIG_IGN) {
                sigaction(signal_number, &action, nullptr);
            }
        }
        return true;
    }();
    (void)installed;
}

}  // namespace

bool rememberTemporary(const char *path) {
    installOnce();
    for (std::atomic<const char *> &slot : slots) {
        const char *empty = nullptr;
        if (slot.compare_exchange_strong(empty, path)) return true;
    }
    return false;
}

void forgetTemporary(const char *path) {
    for (std::atomic<const char *> &slot : slots) {
        const char *expected = path;
        slot.compare_exchange_strong(expected, nullptr);
    }
}
