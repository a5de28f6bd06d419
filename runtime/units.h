// The unit kinds that a form description can name. Each lives in its own file.
#pragma once

#include <memory>

#include "runtime/form.h"

namespace tavrel::form {

std::unique_ptr<Unit> MakeLabel(Form& form, const UnitDescription& description);
std::unique_ptr<Unit> MakeHtmlViewer(Form& form, const UnitDescription& description);
std::unique_ptr<Unit> MakeWindowEx(Form& form, const UnitDescription& description);

// Register the units' window classes; false when one cannot be registered.
bool RegisterLabelClass();
bool RegisterHtmlViewerClass();
bool RegisterWindowExClass();

}  // namespace tavrel::form
