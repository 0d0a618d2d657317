/*
 * Both functions hand their list to the JSON writer; the RecordInfo tables name the fields.
 */
#include "history/summary_records.h"

#include "json/json.h"

namespace ky::history {

std::string summaries_text(std::vector<FightSummary> const& summaries) { return json::to_text(summaries); }

std::string encounters_text(std::vector<Encounter> const& encounters) { return json::to_text(encounters); }

}
