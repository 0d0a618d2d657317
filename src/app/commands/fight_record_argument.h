#pragma once

#include "app/commands/command.h"
#include "base/result.h"
#include "combat/records/fight_record.h"

namespace ky::app::commands {

// The fight record a page hands to save_fight and export_fight_json under the key
// "record": an object or an array, read whole by the record's reader. Any other
// kind of value (the record's text inside a string included), a missing key or a
// record that does not read refuses the call with
//   "invalid args `record` for command `{name}`: {reason}"
// so that nothing is saved or exported. Any thread.
Result<combat::FightRecord> fight_record_argument(Call const& call);

}
