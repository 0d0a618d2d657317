#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ky::test {

struct CommandResult {
    int exit_code { -1 }; // -1 when the program did not exit normally, 127 when it could not start
    std::string output;
};

struct CommandOptions {
    // The program's whole environment; the test's own when none is given.
    std::optional<std::map<std::string, std::string>> environment;
    // Standard error joins the output; otherwise it goes nowhere.
    bool with_errors { false };
};

// Runs a program (no shell; argv[0] is looked up on the PATH) to its end, with
// nothing on its standard input, and collects its standard output. The output
// goes through a file, so a helper the program leaves running cannot hold the
// test up. The program dies with the test process.
CommandResult run_command(std::vector<std::string> const& argv, CommandOptions const& options = {});

}
