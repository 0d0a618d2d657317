// A small program that holds the shell's single-instance name, for the test of
// a second start: the first start prints "ready", a second start hands its
// arguments over and ends with 0, and the first prints them and ends.
#include "shell/gtk/gtk_shell.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const char* name = std::getenv("KY_PROBE_INSTANCE");
    ky::shell::gtk::GtkShellOptions options;
    options.program_name = "shell-single-instance-probe";
    ky::shell::gtk::GtkShell shell(std::move(options));
    shell.set_single_instance(name ? name : "ky-single-instance-probe", [&shell](std::vector<std::string> args, std::string) {
        std::string joined;
        for (const auto& arg : args)
            joined += (joined.empty() ? "" : "|") + arg;
        std::printf("second start: %s\n", joined.c_str());
        std::fflush(stdout);
        shell.exit(0);
    });
    shell.set_setup_hook([] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return shell.run(std::vector<std::string>(argv, argv + argc));
}
