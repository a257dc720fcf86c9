#include "platform/HostUi.h"

#include <atomic>

namespace vandaro {
namespace {

template <typename F>
struct Handler {
    F function;
    void* data;
};

// Swapped whole; replaced handlers are left alive because a call may be under way on
// another thread (hosts install them once).
std::atomic<const Handler<VANDARO_PromptHandler>*> prompt{nullptr};
std::atomic<const Handler<VANDARO_DialogHandler>*> dialogs{nullptr};

}  // namespace

void SetPromptHandler(VANDARO_PromptHandler handler, void* data) {
    prompt.store(handler ? new Handler<VANDARO_PromptHandler>{handler, data} : nullptr);
}

void SetDialogHandler(VANDARO_DialogHandler handler, void* data) {
    dialogs.store(handler ? new Handler<VANDARO_DialogHandler>{handler, data} : nullptr);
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
