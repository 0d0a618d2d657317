#include "app/commands/app_commands.h"

#include "app/commands/arguments.h"
#include "app/quit.h"

namespace ky::app::commands {

void quit_app(Call& call)
{
    answer(call, nlohmann::json());
    // Out of the command's own handler, as every other way out runs it.
    call.app.shell.post([app = call.app] { flush_before_exit(app); });
}

}
