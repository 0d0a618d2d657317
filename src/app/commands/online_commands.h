#pragma once

#include "app/commands/command.h"

// The update check, fight sharing, and the online features of the maker's
// service, which this build does not have: those read their arguments (so a
// missing one is still an argument error) and then fail with
// "not in this build: it was built without online features", touching no
// state. The dispatcher calls each inside a task on the async runtime.
namespace ky::app::commands {

void check_for_update(Call& call);
void preview_share(Call& call);
void share_status(Call& call);
void release_notes(Call& call);
void upload_fight(Call& call);
void account_status(Call& call);
void account_begin_link(Call& call);
void account_party_names(Call& call);
void backup_status(Call& call);
void backup_now(Call& call);
void backup_restore(Call& call);
void backup_delete(Call& call);
void stream_overlay_configure(Call& call);
void stream_overlay_new_key(Call& call);
void send_feedback(Call& call);
void guest_claim_code(Call& call);

}
