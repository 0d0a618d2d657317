#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ky::test {

struct ProcessResult {
    int exit_code { -1 }; // -1 when the process did not exit normally
    std::string output; // standard output and standard error together
};

// Runs a program with exactly the given environment and waits for it.
ProcessResult run_process(std::filesystem::path const& program, std::vector<std::string> const& arguments,
    std::map<std::string, std::string> const& environment);

}
