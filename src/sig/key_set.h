// The caller's keys behind the C handle (include/ordelsig.h, "keys"), and
// the one call of the verification flow that uses them.
#pragma once

#include "sig/model.h"
#include "sigcrypto/signature_value.h"

struct ORDSIG_KeySet {
    ordel::sigcrypto::KeySet keys;
};

// The value of `request` under a trusted key of the set, the KeyInfo hints
// only helping to pick it (sigcrypto/signature_value.h has the rules). The
// result is the module's; `report` describes the key the value verified
// under: set when the result is valid, and also when that key was refused
// afterwards (untrusted, a pinned certificate's dates, a KeyInfo off its
// chain), else emptied. index is -1 for a KeyInfo certificate trusted
// under a CA.
[[nodiscard]] ordel::sigcrypto::Result verify_with_key_set(const ORDSIG_KeySet &keys,
                                                           const ordel::sigcrypto::KeyInfoHints &hints,
                                                           const ordel::sigcrypto::VerifyRequest &request,
                                                           SigKeyReport *report);
