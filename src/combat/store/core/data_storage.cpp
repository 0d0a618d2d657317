/*
 * Hands out the topic handles and passes the reset listener on. Each accessor wraps the store's
 * single StoreCore, so every handle, whatever its topic, works on the same state, locks and
 * counters. The accessors take no lock; that is left to the handle's own operations. The bodies
 * sit here because data_storage.h only forward-declares the handle types, and returning one by
 * value needs its complete type.
 */
#include "combat/store/core/data_storage.h"

#include "base/clock.h"
#include "combat/store/buffs/buffs_write.h"
#include "combat/store/character/character_write.h"
#include "combat/store/damage_numbers/damage_numbers_write.h"
#include "combat/store/entities/entities_write.h"
#include "combat/store/events/events_write.h"
#include "combat/store/hp/hp_write.h"
#include "combat/store/identity/identity_write.h"
#include "combat/store/kda/kda_write.h"
#include "combat/store/ledger/ledger_write.h"
#include "combat/store/names/names_write.h"
#include "combat/store/party/party_write.h"
#include "combat/store/profiles/profiles_write.h"
#include "combat/store/progress/progress_write.h"
#include "combat/store/recording/recording_write.h"
#include "combat/store/servers/servers_write.h"
#include "combat/store/stagger/stagger_write.h"
#include "combat/store/targets/targets_read.h"
#include "combat/store/training/training_write.h"
#include "combat/store/zones/zones_write.h"

namespace ky::combat {

// Inside a const member m_core is a StoreCore const, so a reader cannot reach write() or the
// non-const with_ overloads. StoreCore cannot be copied, so a handle refers to this one and must
// not outlive the store.
BuffsRead DataStorage::buffs() const { return BuffsRead(m_core); }
BuffsWrite DataStorage::buffs() { return BuffsWrite(m_core); }
CharacterRead DataStorage::character() const { return CharacterRead(m_core); }
CharacterWrite DataStorage::character() { return CharacterWrite(m_core); }
DamageNumbersRead DataStorage::damage_numbers() const { return DamageNumbersRead(m_core); }
DamageNumbersWrite DataStorage::damage_numbers() { return DamageNumbersWrite(m_core); }
EntitiesRead DataStorage::entities() const { return EntitiesRead(m_core); }
EntitiesWrite DataStorage::entities() { return EntitiesWrite(m_core); }
EventsRead DataStorage::events() const { return EventsRead(m_core); }
EventsWrite DataStorage::events() { return EventsWrite(m_core); }
HpRead DataStorage::hp() const { return HpRead(m_core); }
HpWrite DataStorage::hp() { return HpWrite(m_core); }
IdentityRead DataStorage::identity() const { return IdentityRead(m_core); }
IdentityWrite DataStorage::identity() { return IdentityWrite(m_core); }
KdaRead DataStorage::kda() const { return KdaRead(m_core); }
KdaWrite DataStorage::kda() { return KdaWrite(m_core); }
// There is no const overload because StoreCore::with_ledger is itself non-const. Even copying the
// kept messages needs a non-const store, which is why snapshot_for_save is not const.
LedgerWrite DataStorage::ledger() { return LedgerWrite(m_core); }
NamesRead DataStorage::names() const { return NamesRead(m_core); }
NamesWrite DataStorage::names() { return NamesWrite(m_core); }
PartyRead DataStorage::party() const { return PartyRead(m_core); }
PartyWrite DataStorage::party() { return PartyWrite(m_core); }
ProfilesRead DataStorage::profiles() const { return ProfilesRead(m_core); }
ProfilesWrite DataStorage::profiles() { return ProfilesWrite(m_core); }
RecordingWrite DataStorage::recording() { return RecordingWrite(m_core); }
ServersRead DataStorage::servers() const { return ServersRead(m_core); }
ServersWrite DataStorage::servers() { return ServersWrite(m_core); }
StaggerRead DataStorage::stagger() const { return StaggerRead(m_core); }
StaggerWrite DataStorage::stagger() { return StaggerWrite(m_core); }
// With no writer overload beside it, a non-const store gets the reader here too.
TargetsRead DataStorage::targets() const { return TargetsRead(m_core); }
TrainingRead DataStorage::training() const { return TrainingRead(m_core); }
TrainingWrite DataStorage::training() { return TrainingWrite(m_core); }
ProgressRead DataStorage::progress() const { return ProgressRead(m_core); }
ProgressWrite DataStorage::progress() { return ProgressWrite(m_core); }
ZonesRead DataStorage::zones() const { return ZonesRead(m_core); }
ZonesWrite DataStorage::zones() { return ZonesWrite(m_core); }

// A notification already under way holds its own shared pointer to the old listener, so that one
// may still be running after this returns. What it captured must stay alive until then.
void DataStorage::set_reset_listener(std::function<void()> listener) { m_core.set_reset_listener(std::move(listener)); }

}
