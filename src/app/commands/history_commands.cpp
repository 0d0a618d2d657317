#include "app/commands/history_commands.h"

#include "app/commands/arguments.h"

namespace ky::app::commands {

// The application handle is read from the call and always reads.

void get_fight_history(Call& call) { reject_not_built(call); }

void get_personal_bests(Call& call) { reject_not_built(call); }

void load_fight(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(argument<std::string>(call, "id"));
        return not_built(call);
    }());
}

void save_fight(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        // The fight record is read whole by the history store's own reader.
        (void)KY_TRY(argument<nlohmann::json>(call, "record"));
        return not_built(call);
    }());
}

void delete_fight(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(argument<std::string>(call, "id"));
        return not_built(call);
    }());
}

}
