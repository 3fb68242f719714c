/* A C caller of the library: the public header must compile as C99 and the
 * shared library must be usable through it. */
#include <stdio.h>
#include <string.h>

#include "ordelcore.h"

static int failures = 0;

static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

int main(void) {
    char buffer[512];
    const ORDEL_WCHAR16 wide[] = {0x41, 0x20AC, 0};
    int length;

    check(ORDEL_Gen_Version() == 30100, "ORDEL_Gen_Version() == 30100");
    check(ORDEL_Gen_Version() == ORDEL_VERSION, "ORDEL_Gen_Version() == ORDEL_VERSION");

    check(ORDEL_Err_ErrorLookup(buffer, 100, -NO_DATA_ERROR) == 24, "lookup of -5 gives 24");
    check(strcmp(buffer, "No data found to process") == 0, "message of NO_DATA_ERROR");
    check(ORDEL_Err_ErrorLookup(NULL, 0, INTERNAL_ERROR) == 28, "length of the INTERNAL_ERROR message");

    /* Loaded as a shared library, the module is libordelcore itself. */
    length = ORDEL_Gen_ModuleName(buffer, (int)sizeof buffer - 1, 0);
    check(length > 0 && length < (int)sizeof buffer, "module name length");
#ifdef _WIN32
    check(buffer[1] == ':' && buffer[2] == '\\', "module name is a full path");
    check(strstr(buffer, "\\ordelcore.dll") != NULL, "module name is the library file");
#else
    check(buffer[0] == '/', "module name is a full path");
    check(strstr(buffer, "/libordelcore.so") != NULL, "module name is the library file");
#endif

    check(ORDEL_Utf8FromWide(buffer, 10, wide) == 4, "ORDEL_Utf8FromWide length");
    check(memcmp(buffer, "A\xE2\x82\xAC", 5) == 0, "ORDEL_Utf8FromWide bytes");

    if (failures == 0)
        printf("C header test passed\n");
    return failures == 0 ? 0 : 1;
}
