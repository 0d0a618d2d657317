#include "combat/store/data_storage.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace ky::combat {
namespace {

std::vector<std::int32_t> tags_of(DataStorage const& store, EntityId entity)
{
    return store.read([&](StorageState const& s) {
        auto found = s.entities.entity_tags.find(entity);
        return found == s.entities.entity_tags.end() ? std::vector<std::int32_t> {} : found->second;
    });
}

TEST(Entities, tags_keep_small_positive_values_once_and_at_most_sixteen)
{
    std::vector<std::pair<EntityId, std::int32_t>> seventeen;
    std::vector<std::int32_t> first_sixteen;
    for (std::int32_t value = 1; value <= 17; ++value) {
        seventeen.emplace_back(5, value);
        if (value <= 16)
            first_sixteen.push_back(value);
    }
    struct Case {
        char const* name;
        std::vector<std::pair<EntityId, std::int32_t>> added;
        EntityId entity;
        std::vector<std::int32_t> expected;
    };
    Case const cases[] = {
        { "in order of arrival", { { 5, 7 }, { 5, 3 } }, 5, { 7, 3 } },
        { "a value once", { { 5, 7 }, { 5, 7 } }, 5, { 7 } },
        { "values below 1 are ignored", { { 5, 0 }, { 5, -4 } }, 5, {} },
        { "entity 0 is ignored", { { 0, 7 } }, 0, {} },
        { "an entity past the i32 range is ignored", { { 0x8000'0001u, 7 } }, 0x8000'0001u, {} },
        { "the seventeenth value is dropped", seventeen, 5, first_sixteen },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        for (auto const& [entity, value] : c.added)
            store.add_entity_tag(entity, value);
        EXPECT_EQ(tags_of(store, c.entity), c.expected);
    }
}

}
}
