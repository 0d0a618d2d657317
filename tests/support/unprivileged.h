#pragma once

#include "support/process.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// The program refuses to run as root. Where the tests run as root (CI, containers),
// they start it as the user "nobody" with the capture right as ambient
// capabilities, through setpriv, as scripts/run-meter.sh does; elsewhere they start
// it as they are.
namespace ky::test {

bool tests_run_as_root();

// A path to `program` that the unprivileged user may run: the program itself when
// it can, else a copy in a folder that user can reach, made once per program.
std::filesystem::path reachable_program(std::filesystem::path const& program);

// The command line that starts `program` with `arguments` as the unprivileged user
// with CAP_NET_RAW (and CAP_NET_ADMIN where the bounding set has it) ambient; the
// plain command line when the tests do not run as root.
std::vector<std::string> unprivileged_command(std::filesystem::path const& program, std::vector<std::string> const& arguments);

// Gives `folder` and everything in it to the unprivileged user (nothing happens
// when the tests do not run as root), so that the program can write there and the
// test can still read what it wrote. Only folders inside the temporary folder.
void hand_over(std::filesystem::path const& folder);

// Runs `program` to its end as the unprivileged user, with exactly the given
// environment, and collects its standard output and error together. The
// folders that the environment's HOME and XDG_* entries name are handed over
// first, so the child's own folders are its own.
CommandResult run_unprivileged(std::filesystem::path const& program, std::vector<std::string> const& arguments,
    std::map<std::string, std::string> const& environment);

}
