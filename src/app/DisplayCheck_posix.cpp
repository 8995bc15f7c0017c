/*
 * Returns true, so RefuseWithoutDisplay goes on to ask Found.
 */
#include "app/DisplayCheck.h"

namespace norvik {

bool DisplayCheck::Applies()
{
    return true;
}

} // namespace norvik
