// What the manager does with a fault caught inside a plug-in call: it asks the plug-in how
// grave the fault is, may put the file being read into the quarantine, tells the user, and
// disables the plug-in for this run or for good.
//
// Grades (the error handler's answer; TPI_GRADE_* of tpi.h): 0x01 tell the user, 0x02 disable
// and save every description (so the plug-in stays disabled in later runs), 0x04 disable for
// this run. A plug-in without an error handler, or whose error handler faults, has grade 1.
#ifndef VANDARO_PLUGINS_FAULTHANDLER_H
#define VANDARO_PLUGINS_FAULTHANDLER_H

#include <cstdint>

#include "plugins/Guard.h"

namespace vandaro {

class PlugIn;

// Handles a fault of plugIn charged to context: the registered file of context.picture, or
// context.path for opening a picture, or no file. Takes the record's lock (recursive: the
// caller may hold it already), then the quarantine's. Does nothing for a disabled plug-in.
void OnFault(PlugIn& plugIn, const FaultContext& context);

// The plug-in's grade: its error handler's answer, called inside a fault trap whatever
// "HandleExceptions" says; 1 without a handler or when the handler faults.
int32_t FaultGrade(PlugIn& plugIn);

}  // namespace vandaro

#endif
