/*
 * Checks that a descriptor owner closes what it holds exactly when it should, using the ends of
 * real pipes and asking the system whether a number is still open. The table runs one action on a
 * fresh owner in each case, looks at the descriptor and the owner, then ends the owner and looks
 * again.
 */
#include "platform/unique_fd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace ky::platform {
namespace {

// fcntl fails with EBADF for a closed number, and any other failure still counts as open. The
// answer is about the number alone, so a closed one must not be reused by a new descriptor before
// the check.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// Each case takes an owner of a fresh descriptor, does one thing with it, and says
// whether the descriptor is open afterwards and what the owner then holds.
TEST(UniqueFd, closes_exactly_what_it_owns)
{
    struct Case {
        char const* name;
        std::function<void(UniqueFd&, int fd)> act;
        bool open_after;
        bool owner_holds_it;
    } const cases[] = {
        { "kept while owned", [](UniqueFd&, int) {}, true, true },
        { "reset closes it", [](UniqueFd& owner, int) { owner.reset(); }, false, false },
        { "release gives it up open",
            [](UniqueFd& owner, int fd) {
                // After release the caller has to close the descriptor. The case does so itself,
                // which is why it expects it closed afterwards.
                EXPECT_EQ(owner.release(), fd);
                ::close(fd);
            },
            false, false },
        { "moved to another owner that ends",
            [](UniqueFd& owner, int) {
                // This owner ends with the lambda and closes the descriptor, while the one moved
                // from must be left empty.
                UniqueFd other(std::move(owner));
                EXPECT_FALSE(owner.valid());
            },
            false, false },
        { "moved by assignment keeps it open while the new owner lives",
            [](UniqueFd& owner, int fd) {
                UniqueFd other;
                other = std::move(owner);
                EXPECT_EQ(other.get(), fd);
                EXPECT_TRUE(is_open(fd));
            },
            false, false },
        { "assigned to itself keeps it",
            [](UniqueFd& owner, int) {
                // The move goes through a second name because compilers warn about a plain
                // self-move. An assignment that closed its old descriptor first would lose the one
                // it is about to take.
                auto& same = owner;
                owner = std::move(same);
            },
            true, true },
        { "reset to the same descriptor keeps it", [](UniqueFd& owner, int fd) { owner.reset(fd); }, true, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        // Owned as well, so the write end is closed after each case. The read end is the one under
        // test.
        UniqueFd write_end(ends[1]);
        {
            // The inner block ends this owner before the last check, which must see its
            // destructor's work.
            UniqueFd owner(ends[0]);
            c.act(owner, ends[0]);
            EXPECT_EQ(is_open(ends[0]), c.open_after);
            // An owner that holds nothing reports -1.
            EXPECT_EQ(owner.get(), c.owner_holds_it ? ends[0] : -1);
            EXPECT_EQ(static_cast<bool>(owner), c.owner_holds_it);
        }
        EXPECT_FALSE(is_open(ends[0])); // no owner left it open
    }
}

TEST(UniqueFd, assigning_another_descriptor_closes_the_old_one)
{
    int first[2];
    int second[2];
    // Both pipes are open at the same time, so the four descriptors have different numbers and the
    // checks cannot mix them up.
    ASSERT_EQ(::pipe2(first, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(second, O_CLOEXEC), 0);
    UniqueFd first_write(first[1]);
    UniqueFd second_write(second[1]);
    UniqueFd owner(first[0]);
    // The temporary owner ends with this statement. The second descriptor stays open only if the
    // assignment took it out of the temporary.
    owner = UniqueFd(second[0]);
    EXPECT_FALSE(is_open(first[0]));
    EXPECT_TRUE(is_open(second[0]));
    owner.reset();
    EXPECT_FALSE(is_open(second[0]));
}

}
}
