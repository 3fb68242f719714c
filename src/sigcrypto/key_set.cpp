// The owner of a key set. What it owns depends on the build.
#ifdef ORDEL_SIGCRYPTO_OPENSSL
#include "sigcrypto/key_parts.h"
#else
#include "sigcrypto/key_set.h"
namespace ordel::sigcrypto {
struct KeySetParts {};
}
#endif

namespace ordel::sigcrypto {

KeySet::KeySet() noexcept = default;
KeySet::~KeySet() = default;
KeySet::KeySet(KeySet &&) noexcept = default;
KeySet &KeySet::operator=(KeySet &&) noexcept = default;

} // namespace ordel::sigcrypto
