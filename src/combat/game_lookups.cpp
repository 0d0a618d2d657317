/*
 * Finds a skill code's class index from number ranges alone, without any loaded table; a code
 * outside them gives 255.
 */
#include "combat/game_lookups.h"

namespace ky::combat {

std::uint8_t job_of_skill_code(std::uint32_t skill_code)
{
    if (skill_code >= 11'000'000 && skill_code <= 19'999'999) {
        // The millions pick the class: 13'250'000 gives 13 and so index 3. The indices do not
        // follow the code order throughout.
        switch (skill_code / 1'000'000) {
        case 11: return 0;
        case 12: return 1;
        case 13: return 3;
        case 14: return 2;
        case 15: return 4;
        case 16: return 6;
        case 17: return 5;
        case 18: return 7;
        case 19: return 8;
        default: break;
        }
    }
    // These short codes share index 6 with the 16 million range.
    if ((skill_code >= 100'510 && skill_code <= 103'500) || (skill_code >= 109'300 && skill_code <= 109'362))
        return 6;
    return 255;
}

}
