/*
 * Reads the call's "record" argument as a fight record or error.
 */
#include "app/commands/fight_record_argument.h"

#include "app/commands/arguments.h"

namespace ky::app::commands {

Result<combat::FightRecord> fight_record_argument(Call const& call) { return record_argument<combat::FightRecord>(call, "record"); }

}
