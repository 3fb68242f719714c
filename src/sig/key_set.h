// The caller's keys behind the C handle. Provisional: one list of keys.
#pragma once

#include <vector>

#include "sig/model.h"
#include "sigcrypto/signature_value.h"

struct ORDSIG_KeySet {
    std::vector<ordel::sigcrypto::Key> keys;
};

// The value of request under a trusted key of keys, the KeyInfo hints only
// helping to pick it; on valid, report says which key.
[[nodiscard]] ordel::sigcrypto::Result verify_with_key_set(const ORDSIG_KeySet &keys,
                                                           const ordel::sigcrypto::KeyInfoHints &hints,
                                                           const ordel::sigcrypto::VerifyRequest &request,
                                                           SigKeyReport *report);
