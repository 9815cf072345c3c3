// The `kresto` executable.
#include <span>

#include "command.h"

// Hands run_command the arguments after the program name, none when argc is 0.
int main(int argc, char** argv) {
    return kresto::run_command(std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0));
}
