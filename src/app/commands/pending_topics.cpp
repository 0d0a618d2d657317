/*
 * Gives the settings, identity and fight-view commands bodies, so that code naming them links.
 * Each one passes its call to reject_not_built and itself reads no argument and changes no state.
 * A function may be defined once in the program, so adding a real body elsewhere means removing
 * its line here in the same change.
 */
#include "app/commands/arguments.h"
#include "app/commands/fight_view_commands.h"
#include "app/commands/identity_commands.h"
#include "app/commands/settings_commands.h"

// The settings, identity and fight-view commands answer "not built yet" until
// their own files replace this one.
namespace ky::app::commands {

void clear_settings(Call& call) { reject_not_built(call); }
void get_settings(Call& call) { reject_not_built(call); }
void update_settings(Call& call) { reject_not_built(call); }

void bind_local_actor_id(Call& call) { reject_not_built(call); }
void bind_local_nickname(Call& call) { reject_not_built(call); }
void export_fight_json(Call& call) { reject_not_built(call); }
void reset_combat(Call& call) { reject_not_built(call); }
void set_character_name(Call& call) { reject_not_built(call); }
void set_target_mode(Call& call) { reject_not_built(call); }

void get_details_context(Call& call) { reject_not_built(call); }
void get_dps_snapshot(Call& call) { reject_not_built(call); }
void get_fight_buffs(Call& call) { reject_not_built(call); }
void get_skill_details(Call& call) { reject_not_built(call); }

}
