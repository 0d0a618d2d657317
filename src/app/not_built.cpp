/*
 * Leaves one log line in place of the step's work.
 */
#include "app/not_built.h"

#include "logging/log.h"

namespace ky::app {

void not_built_yet(std::string_view what)
{
    KY_INFO("{} is not built yet", what);
}

}
