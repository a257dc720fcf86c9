// KindPlugIn: what the six kind classes share. A kind is its entry-point record (a plain
// record of function pointers named as the entry points), its description type and which of
// its entry points are Init, Free, ShowPlugInDialog and Help; the kind class adds fetching
// the description, its cache blocks and its guarded calls.
#ifndef VANDARO_PLUGINS_KINDPLUGIN_H
#define VANDARO_PLUGINS_KINDPLUGIN_H

#include <memory>

#include "plugins/PlugIn.h"

namespace vandaro {

// The common entry points have one type in every kind.
using InitEntry = int (*)(const TPI_HostBlock*);
using FreeEntry = int (*)(void);
using DialogEntry = int (*)(TPI_HWND);
using HelpEntry = int (*)(TPI_HWND, int32_t);

template <class Entries, class Description, InitEntry Entries::*Init, FreeEntry Entries::*Free,
          DialogEntry Entries::*Dialog, HelpEntry Entries::*HelpField>
class KindPlugIn : public PlugIn {
public:
    KindPlugIn(PlugInManager* manager, const KindSpec& spec)
        : PlugIn(manager, spec, &entryPoints, sizeof entryPoints) {}

    // Free (unless disabled), unload, release the description.
    ~KindPlugIn() override {
        Unload();
        FreeDescription();
    }

    // The guarded call loads the module when needed; a disabled record is not loaded.
    int ShowPlugInDialog(TPI_HWND parent) override {
        return GuardedCall(entryPoints.*Dialog, {}, parent);
    }

    int Help(TPI_HWND parent, int32_t topic) override {
        return GuardedCall(entryPoints.*HelpField, {}, parent, topic);
    }

    void FreeDescription() override { description.reset(); }
    const InfoHeader* Header() const override {
        return description ? &description->header : nullptr;
    }

    std::unique_ptr<Description> description;
    Entries entryPoints{};

protected:
    int CallInit(const TPI_HostBlock* host) override {
        return CallEntry(entryPoints.*Init, {}, host);
    }
    void CallFree() override {
        if (enabled()) CallEntry(entryPoints.*Free, {});
    }
    bool HasDialogEntry() const override { return entryPoints.*Dialog != nullptr; }
    bool HasHelpEntry() const override { return entryPoints.*HelpField != nullptr; }
};

// The kind base of entry-point record R whose entry points carry prefix P (IDP, IEP, ...).
#define VANDARO_KIND_BASE(R, D, P) \
    KindPlugIn<R, D, &R::P##_Init, &R::P##_Free, &R::P##_ShowPlugInDialog, &R::P##_Help>

}  // namespace vandaro

#endif
