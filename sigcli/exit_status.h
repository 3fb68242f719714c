// ordelsig's exit statuses, and which of two is worse (of several
// documents the worst one is the run's): 2, then 1, then 3, then 0. A
// failed document outweighs one not checked, so that a run without keys
// still tells a broken reference from a merely unverified signature.
#pragma once

#include "report/model.h"

namespace ordelsig_cli {

constexpr int EXIT_VALID = 0;        // every signature valid under a trusted key
constexpr int EXIT_INVALID = 1;      // a signature not valid, a reference failed, no signature
constexpr int EXIT_ERROR = 2;        // cannot read or check a document, a key, an option
constexpr int EXIT_NOT_CHECKED = 3;  // no key given: references checked, signature values not

constexpr int exit_status(Outcome outcome) {
    switch (outcome) {
    case Outcome::valid: return EXIT_VALID;
    case Outcome::invalid: return EXIT_INVALID;
    case Outcome::notChecked: return EXIT_NOT_CHECKED;
    default: return EXIT_ERROR;
    }
}

constexpr int severity(int status) {
    switch (status) {
    case EXIT_VALID: return 0;
    case EXIT_NOT_CHECKED: return 1;
    case EXIT_INVALID: return 2;
    default: return 3;
    }
}

constexpr int worse(int a, int b) { return severity(b) > severity(a) ? b : a; }

}  // namespace ordelsig_cli
