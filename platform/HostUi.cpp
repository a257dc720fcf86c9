#include "platform/HostUi.h"

#include <atomic>
#include <mutex>

namespace vandaro {
namespace {

template <typename F>
struct Handler {
    F function;
    void* data;
    const Handler* older;  // the handler of this kind made before this one
};

// Swapped whole; replaced handlers are left alive because a call may be under way on
// another thread (hosts install them once). Every handler ever made stays on a list, newest
// first, so retired ones stay reachable (a leak checker sees them as kept, not lost).
std::atomic<const Handler<VANDARO_PromptHandler>*> prompt{nullptr};
std::atomic<const Handler<VANDARO_DialogHandler>*> dialogs{nullptr};
std::mutex handlersLock;
const Handler<VANDARO_PromptHandler>* everyPrompt = nullptr;
const Handler<VANDARO_DialogHandler>* everyDialog = nullptr;

template <typename F>
const Handler<F>* Keep(F function, void* data, const Handler<F>*& every) {
    if (!function) return nullptr;
    std::lock_guard<std::mutex> hold(handlersLock);
    return every = new Handler<F>{function, data, every};
}

}  // namespace

void SetPromptHandler(VANDARO_PromptHandler handler, void* data) {
    prompt.store(Keep(handler, data, everyPrompt));
}

void SetDialogHandler(VANDARO_DialogHandler handler, void* data) {
    dialogs.store(Keep(handler, data, everyDialog));
}

bool HasDialogHandler() { return dialogs.load() != nullptr; }

int AskYesNo(const char* caption, const char* text) {
    const auto* h = prompt.load();
    if (!h) return 0;
    return h->function(h->data, caption, text) == 1 ? 1 : 0;
}

int ShowDialog(const VANDARO_Dialog& dialog) {
    const auto* h = dialogs.load();
    return h ? h->function(h->data, &dialog) : 0;
}

}  // namespace vandaro
