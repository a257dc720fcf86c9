#include "plugins/FaultHandler.h"

#include <string>

#include "platform/FaultTrap.h"
#include "platform/HostUi.h"
#include "platform/Trace.h"
#include "plugins/PlugIn.h"
#include "plugins/PlugInManager.h"
#include "plugins/PlugInText.h"
#include "plugins/Quarantine.h"

namespace vandaro {
namespace {

// The standard module's faults of grade 1 are not shown: it is the host's own, and the user
// can do nothing about it. The name is compared with regard to case.
constexpr const char* kStandardModule = "IDE_Standard.tpi";

// The unrecoverable-plug-in dialog. Answers: 0 Cancel, 1 OK (disable), 2 OK with "do not load
// it again" ticked (disable and save). With no dialog handler nothing is shown and the
// plug-in stays as it is.
void TellUser(PlugIn& plugIn) {
    if (plugIn.fileName() == kStandardModule) return;
    if (!HasDialogHandler()) return;
    const std::string path(FieldText(plugIn.path, sizeof plugIn.path));
    const std::string name(ModuleFileName(path));
    const std::string folder(ModuleFolder(path));
    const PlugInManager* manager = plugIn.manager();
    const std::string application =
        manager ? std::string(FieldText(manager->hostBlock.application,
                                        sizeof manager->hostBlock.application))
                : std::string();
    VANDARO_Dialog dialog{};
    dialog.kind = VANDARO_DIALOG_PLUGIN_FAULT;
    dialog.application = application.c_str();
    dialog.moduleName = name.c_str();
    dialog.moduleFolder = folder.c_str();
    dialog.modulePath = path.c_str();
    int answer = ShowDialog(dialog);
    if (answer == 1 || answer == 2) plugIn.Disable();
    if (answer == 2 && manager) plugIn.manager()->SaveAll(kKindsAll);
}

}  // namespace

int32_t FaultGrade(PlugIn& plugIn) {
    PlugIn::ErrorHandlerProc handler = plugIn.ErrorHandlerEntry();
    if (!handler) return TPI_GRADE_TELL_USER;
    int32_t value = 0;
    int32_t answer = 0;
    if (RunInFaultTrap([&] { answer = handler(&value); }) != FaultKind::kNone)
        return TPI_GRADE_TELL_USER;  // its answer, if any, is lost
    return answer;
}

void OnFault(PlugIn& plugIn, const FaultContext& context) {
    std::lock_guard<std::recursive_mutex> guard(plugIn.lock);
    if (!plugIn.enabled()) return;
    int32_t grade = FaultGrade(plugIn);
    Quarantine& quarantine = Quarantine::Instance();
    std::string file;
    if (context.picture) {
        quarantine.RegisteredPath(context.picture, &file);
    } else if (context.path) {
        file = context.path;
    }
    if (!file.empty() && quarantine.AskQuarantine(file) == 1) grade = 0;  // the file's fault
    if (grade & TPI_GRADE_TELL_USER) TellUser(plugIn);
    if (grade & TPI_GRADE_DISABLE_RUN) plugIn.Disable();
    if (grade & TPI_GRADE_DISABLE_SAVE) {
        plugIn.Disable();
        if (plugIn.manager()) plugIn.manager()->SaveAll(kKindsAll);
    }
}

}  // namespace vandaro
