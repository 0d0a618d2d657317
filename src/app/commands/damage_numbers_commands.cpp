/*
 * Passes the floating numbers' calls on to their window functions and looks up the local player's
 * class in the combat store, with each argument or state error going out through answer.
 */
#include "app/commands/damage_numbers_commands.h"
#include "combat/store/identity/identity_read.h"

#include "app/commands/arguments.h"
#include "data_files/job.h"
#include "windows/damage_numbers_window.h"

namespace ky::app::commands {

void damage_numbers_preview(Call& call)
{
    windows::preview_damage_numbers(call.app);
    call.reply.resolve(nullptr);
}

void damage_numbers_class(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto state = KY_TRY(app_state(call));
        // A program without its store knows no player yet.
        if (!state->storage)
            return nlohmann::json();
        auto const identity = std::as_const(*state->storage).identity().local_identity();
        auto const job = data_files::job_from_index(identity.class_index);
        // An index that stands for no job answers null just as a missing store does, so the page
        // sees one "not known" value.
        if (!job)
            return nlohmann::json();
        return data_files::job_class_code(*job);
    }());
}

void damage_numbers_fit(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        double const width = KY_TRY(argument<double>(call, "width"));
        double const height = KY_TRY(argument<double>(call, "height"));
        // Width and height are required, but a shift left out counts as 0.0.
        double const shift_x = KY_TRY(optional_argument<double>(call, "shiftX")).value_or(0.0);
        double const shift_y = KY_TRY(optional_argument<double>(call, "shiftY")).value_or(0.0);
        // Reached only once all four values were read, so a bad argument leaves the window as it
        // was.
        windows::fit_damage_numbers(call.app, call.label, width, height, shift_x, shift_y);
        return nlohmann::json();
    }());
}

void damage_numbers_drag(Call& call)
{
    windows::drag_damage_numbers(call.app, call.label);
    call.reply.resolve(nullptr);
}

}
