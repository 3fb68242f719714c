// Runs the library's fatal stop with the text given as the argument, for the
// message-box test.
#include "ordelcore/errors.h"

int main(int argc, char **argv) {
    fatal_no_memory(argc > 1 ? argv[1] : "");
    return 0;  // not reached: the stop ends the process with status 1
}
