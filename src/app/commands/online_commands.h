#pragma once

#include "app/commands/command.h"

// Fight sharing, and the online features of the maker's
// service, which this build does not have: those read their arguments (so a
// missing one is still an argument error) and then fail with
// "not in this build: it was built without online features", touching no
// state. The dispatcher calls each inside a task on the async runtime.
namespace ky::app::commands {

// `preview_share` {fightId}: loads the fight and writes its share preview from
// the packet logs into <data>/share-preview (share/share_preview.h) on a pool
// thread; the reply is the preview's figures, a failure its text, a worker
// that throws "preview task failed: {}".
void preview_share(Call& call);
// `share_status`: fight id → {hasSlice, url} for the slices folder's files, on
// a pool thread; {} when the folder is missing.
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
// `send_logs_to_dev`: rejects as not in this build, before reading anything.
void send_logs_to_dev(Call& call);

// The synchronous answers of the same features, for pages that ask anyway. UI thread.
// `dev_logs_preview`: no files would go, an empty array.
void dev_logs_preview(Call& call);
// `account_sign_out` and `guest_stop_sharing`: nothing to end, null.
void account_sign_out(Call& call);
// `account_status_cached`: no account, null.
void account_status_cached(Call& call);
// `guest_status`: {"hasGuest": false}.
void guest_status(Call& call);
// `stream_overlay_status`: rejects as not in this build.
void stream_overlay_status(Call& call);
// `stream_overlay_look`: reads `look` (any JSON value) and drops it; null.
void stream_overlay_look(Call& call);

}
