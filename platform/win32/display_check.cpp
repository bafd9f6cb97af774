// Windows always has its window system: nothing to check.
#include "platform/display_check.h"

namespace numvella {

void ExitUnlessADisplayIsNamed(const char *) {}

DisplayConnectionGuard::DisplayConnectionGuard(const char *) {}
DisplayConnectionGuard::~DisplayConnectionGuard() = default;
void DisplayConnectionGuard::release() {}

}  // namespace numvella
