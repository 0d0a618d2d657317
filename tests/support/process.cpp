/*
 * Runs a child program through fork and exec and returns its exit code and what it wrote. The
 * parent prepares the output file and the argument and environment arrays, the child only
 * redirects its standard streams and execs, and the parent waits before it reads the file back. An
 * empty argv, or a file or fork that fails, gives the default result: -1 and no output.
 */
#include "support/process.h"

#include "platform/unique_fd.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ky::test {

namespace {

// The array points into `strings`, which must outlive it and stay unchanged; exec stops at the
// null at the end.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (auto& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}

CommandResult run_command(std::vector<std::string> const& argv, CommandOptions const& options)
{
    if (argv.empty())
        return {};
    TempDir output_dir;
    auto output_path = output_dir / "output.txt";
    // Close-on-exec drops this descriptor in the program, while the copies dup2 makes stay open.
    platform::UniqueFd output(::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    platform::UniqueFd nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!output.valid() || !nothing.valid())
        return {};

    // Everything the child needs is made before the fork: it may not allocate.
    std::vector<std::string> arguments = argv;
    auto argument_pointers = pointers(arguments);
    std::vector<std::string> environment;
    if (options.environment) {
        for (auto const& [name, value] : *options.environment)
            environment.push_back(name + "=" + value);
    }
    auto environment_pointers = pointers(environment);
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal comes only for a parent that dies after prctl; one that died before it
        // is caught here.
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(nothing.get(), STDIN_FILENO);
        ::dup2(output.get(), STDOUT_FILENO);
        ::dup2(options.with_errors ? output.get() : nothing.get(), STDERR_FILENO);
        if (options.environment)
            ::execvpe(argument_pointers[0], argument_pointers.data(), environment_pointers.data());
        else
            ::execvp(argument_pointers[0], argument_pointers.data());
        ::_exit(127);
    }
    output.reset();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    CommandResult result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = read_file(output_path);
    return result;
}

}
