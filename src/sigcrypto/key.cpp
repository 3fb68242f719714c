// The owner of the caller's key. What it owns depends on the build.
#ifdef ORDEL_SIGCRYPTO_OPENSSL
#include "sigcrypto/key_parts.h"
#else
#include "sigcrypto/signature_value.h"
namespace ordel::sigcrypto {
struct KeyParts {};
}
#endif

namespace ordel::sigcrypto {

Key::Key() noexcept = default;
Key::~Key() = default;
Key::Key(Key &&) noexcept = default;
Key &Key::operator=(Key &&) noexcept = default;
Key::Key(std::unique_ptr<KeyParts> parts) noexcept : parts_(std::move(parts)) {}

} // namespace ordel::sigcrypto
