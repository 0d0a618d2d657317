/*
 * Checks the mapping between skill codes, class indexes, keys, display names, Korean names and
 * class codes. The first test sends codes through job_of_skill_code and job_index_of_skill_code
 * and requires both to agree. The second walks ALL_JOBS and converts each job to its other forms
 * and back, so a table entry out of step with the enum order shows up. The last pins down how
 * strict the name and key lookups are.
 */
#include "data_files/job.h"

#include <gtest/gtest.h>

namespace ky::data_files {
namespace {

TEST(Job, skill_codes_map_to_their_class)
{
    struct Case {
        std::uint32_t code;
        std::optional<Job> expected;
    };
    // In the eight-digit codes the first two digits choose the class, but a fitting prefix is not
    // enough: 16'080'000 maps to Elementalist while 16'090'000 maps to nothing. Short codes map by
    // range, with both ends tested: 100'510 and 103'500 are inside, 100'509 and 103'501 are
    // outside.
    const Case cases[] = {
        { 11'010'000, Job::Gladiator },
        { 12'010'000, Job::Templar },
        { 13'010'000, Job::Assassin },
        { 14'010'000, Job::Ranger },
        { 15'010'000, Job::Sorcerer },
        { 16'010'000, Job::Elementalist },
        { 17'010'000, Job::Cleric },
        { 18'010'000, Job::Chanter },
        { 19'010'000, Job::Fighter },
        { 16'080'000, Job::Elementalist },
        { 16'090'000, std::nullopt },
        { 16'130'000, std::nullopt },
        { 16'140'000, Job::Elementalist },
        { 16'160'000, std::nullopt },
        { 16'210'000, Job::Elementalist },
        { 16'270'000, std::nullopt },
        { 16'760'000, Job::Elementalist },
        { 16'800'000, Job::Elementalist },
        { 16'810'000, std::nullopt },
        { 16'990'000, std::nullopt },
        { 16'001'150, Job::Elementalist },
        { 16'001'350, Job::Elementalist },
        { 16'001'050, std::nullopt },
        { 11'001'150, std::nullopt },
        { 10'010'000, std::nullopt },
        { 100'509, std::nullopt },
        { 100'510, Job::Elementalist },
        { 103'500, Job::Elementalist },
        { 103'501, std::nullopt },
        { 109'300, Job::Elementalist },
        { 109'362, Job::Elementalist },
        { 109'363, std::nullopt },
        { 9'999'999, std::nullopt },
        { 20'000'000, std::nullopt },
        { 0xFFFF'FFFF, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(job_of_skill_code(c.code), c.expected);
        // The index form has no optional, so a code without a class must give NO_JOB_INDEX there.
        EXPECT_EQ(job_index_of_skill_code(c.code), c.expected ? job_index(*c.expected) : NO_JOB_INDEX);
    }
}

TEST(Job, keys_names_and_codes_follow_the_class_order)
{
    // Both arrays are in index order, which is not class code order: ranger (14) comes before
    // assassin (13), and cleric (17) before elementalist (16).
    const char* keys[] = { "gladiator", "templar", "ranger", "assassin", "sorcerer", "cleric", "elementalist", "chanter", "fighter" };
    const std::uint8_t codes[] = { 11, 12, 14, 13, 15, 17, 16, 18, 19 };
    for (std::size_t index = 0; index < ALL_JOBS.size(); ++index) {
        Job job = ALL_JOBS[index];
        SCOPED_TRACE(keys[index]);
        EXPECT_EQ(job_index(job), index);
        EXPECT_EQ(job_from_index(static_cast<std::uint32_t>(index)), job);
        EXPECT_EQ(job_key(job), keys[index]);
        EXPECT_EQ(job_key_of_index(static_cast<std::uint32_t>(index)), keys[index]);
        EXPECT_EQ(job_from_key(keys[index]), job);
        EXPECT_EQ(job_from_display_name(job_display_name(job)), job);
        EXPECT_EQ(job_from_korean_name(job_korean_name(job)), job);
        EXPECT_EQ(job_class_code(job), codes[index]);
        // Korean class names are two or three syllables of three bytes.
        EXPECT_TRUE(job_korean_name(job).size() == 6 || job_korean_name(job).size() == 9);
    }
    // With nine classes the valid indexes are 0 to 8, so 9 is the first one past the end.
    EXPECT_EQ(job_from_index(9), std::nullopt);
    EXPECT_EQ(job_key_of_index(9), std::nullopt);
    EXPECT_EQ(job_key_of_index(NO_JOB_INDEX), std::nullopt);
    EXPECT_EQ(job_index(std::optional<Job> {}), NO_JOB_INDEX);
    EXPECT_EQ(job_display_name(Job::Elementalist), "Elementalist");
}

TEST(Job, korean_names_match_exactly)
{
    EXPECT_EQ(job_from_korean_name("검성"), Job::Gladiator);
    EXPECT_EQ(job_from_korean_name("권성"), Job::Fighter);
    EXPECT_EQ(job_from_korean_name("정령성"), Job::Elementalist);
    EXPECT_EQ(job_from_korean_name("검성 "), std::nullopt);
    EXPECT_EQ(job_from_korean_name(""), std::nullopt);
    // Keys are matched with their case, so the capital G is enough to miss.
    EXPECT_EQ(job_from_key("Gladiator"), std::nullopt);
}

}
}
