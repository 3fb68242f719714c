/*
 * Fetches the arguments as UTF-8, runs the command and returns its status; failed conversion or
 * exhausted memory yields 1.
 */
#include "command.h"
#include "platform_cli.h"

#include <cstdio>
#include <new>

int main(int argc, char **argv) {
    try {
        // Owns the converted strings on Windows, so it must outlive run_command.
        ordel_cli::CommandLine commandLine(argc, argv);
        if (!commandLine.ok()) {
            std::fprintf(stderr, "FATAL ERROR: %s\n", "Failed to read command line arguments");
            return 1;
        }
        ordel_cli::console_output_utf8();
        return ordel_cli::run_command(commandLine.count(), commandLine.values());
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "FATAL ERROR: %s\n", "Out of memory.");
        return 1;
    }
}
