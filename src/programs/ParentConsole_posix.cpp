#include "programs/ParentConsole.h"

namespace norvik {

void AttachToParentConsole()
{}

} // namespace norvik
