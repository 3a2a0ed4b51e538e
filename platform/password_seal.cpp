/*
 * Encrypts short strings with AES-256-GCM and opens them again under one key kept in a file. seal
 * and unseal check the size, take the mutex, get the key through haveKey and then run the OpenSSL
 * steps, whose order matters. haveKey reads the file once and caches the key; only seal lets it
 * make a new file. The cached key and the last key problem are shared state, touched only under
 * the mutex.
 */
#include "platform/password_seal.h"

#include "platform/file_operations.h"
#include "platform/unique_fd.h"
#include "platform/user_store.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// Stored as the first byte and also fed to the cipher as authenticated data, so changing it makes
// values sealed earlier unreadable.
constexpr unsigned char kVersion = 1;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kLargest = 1 << 20;  // far above any password; keeps lengths inside int

// Frees the context on each early return as well.
struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }
unsigned char* bytes(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

// The key file's bytes when it holds exactly one key; otherwise what is
// wrong with it, in words.
std::optional<std::string> readKeyFile(const std::string& path, std::string& problem) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) {
        problem = "the key file '" + path + "' cannot be read (" + std::generic_category().message(errno) + ")";
        return std::nullopt;
    }
    // One byte more than a key, so that a longer file is noticed: 33 bytes or more give have ==
    // 33, which is refused just as 31 is.
    std::string key(kKeySize + 1, '\0');
    std::size_t have = 0;
    while (have < key.size()) {
        ssize_t n = ::read(fd.get(), key.data() + have, key.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    fd.reset();
    if (have != kKeySize) {
        problem = "the key file '" + path + "' is damaged: it must hold exactly " + std::to_string(kKeySize) + " bytes";
        return std::nullopt;
    }
    key.resize(kKeySize);
    return key;
}

// Writes a fresh key beside path and links it into place, so that a key made
// at the same moment by another thread or process is never replaced.
bool makeKeyFile(const std::string& path) {
    std::string key(kKeySize, '\0');
    if (RAND_bytes(bytes(key), static_cast<int>(key.size())) != 1) return false;
    if (!createDirectories(path)) return false;
    // mkstemp fills in the X's in place. The file sits in the same folder because a hard link
    // cannot cross file systems.
    std::string temp = path + ".XXXXXX";
    UniqueFd fd(::mkstemp(temp.data()));  // mode 0600
    if (!fd) return false;
    // The bytes are synced before the name is linked, so a power cut does not leave path naming a
    // half-written key.
    bool ok = writeAll(fd.get(), key) && ::fsync(fd.get()) == 0;
    // close() stands first so that it runs even when writing failed.
    ok = fd.close() && ok;
    // EEXIST counts as success: another key got there first, and haveKey reads that one instead of
    // ours.
    if (ok && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
    ::unlink(temp.c_str());
    if (ok) syncFolderOf(path);
    return ok;
}

}  // namespace

PasswordSeal::PasswordSeal(std::string keyPath) : path_(std::move(keyPath)) {}

bool PasswordSeal::hasSealedForm(std::string_view value) {
    // The smallest sealed value is 1 + 12 + 16 = 29 bytes, that of an empty text. This looks at
    // the shape only and needs no key.
    return value.size() >= 1 + kNonceSize + kTagSize && value.size() <= kLargest &&
           static_cast<unsigned char>(value[0]) == kVersion;
}

std::string PasswordSeal::defaultKeyPath() { return parentFolder(UserStore::defaultPath()) + "seal.key"; }

// The caller must hold mutex_. A failure is not cached, so the next call reads the file again. A
// damaged key file is left as it is, even with create set, since a new key would make values
// sealed under the old one unreadable.
bool PasswordSeal::haveKey(bool create) {
    if (!key_.empty()) return true;
    auto key = readKeyFile(path_, problem_);
    if (!key && create) {
        // Another thread or process may have linked its key in since the
        // read: that one is read, as is ours once made.
        if (::access(path_.c_str(), F_OK) == 0 || makeKeyFile(path_))
            key = readKeyFile(path_, problem_);
        else
            problem_ = "no key file could be made at '" + path_ + "'";
    }
    if (!key) return false;
    key_ = std::move(*key);
    problem_.clear();
    return true;
}

std::string PasswordSeal::keyProblem() {
    std::lock_guard lock(mutex_);
    return problem_;
}

std::optional<std::string> PasswordSeal::seal(std::string_view plain) {
    if (plain.size() > kLargest) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (!haveKey(true)) return std::nullopt;

    // A 5-byte password gives 34 bytes: the version at 0, the nonce at 1 to 12, the ciphertext at
    // 13 to 17 and the tag at 18 to 33.
    std::string out(1 + kNonceSize + plain.size() + kTagSize, '\0');
    out[0] = static_cast<char>(kVersion);
    unsigned char* nonce = bytes(out) + 1;
    unsigned char* body = nonce + kNonceSize;
    // GCM loses its protection when a nonce repeats under one key, so each call draws a new one;
    // sealing the same text twice gives different bytes.
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) return std::nullopt;

    Cipher context(EVP_CIPHER_CTX_new());
    int ignored = 0;
    int length = 0;
    unsigned char version = kVersion;
    // The cipher is set first without a key, because the nonce length must be known before the
    // nonce is given. A null output pointer marks the version byte as authenticated but not
    // encrypted. The tag exists only after the final step.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes(key_), nonce) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &ignored, &version, 1) != 1 ||
        (!plain.empty() &&
         EVP_EncryptUpdate(context.get(), body, &length, bytes(plain), static_cast<int>(plain.size())) != 1) ||
        EVP_EncryptFinal_ex(context.get(), body + length, &ignored) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), body + plain.size()) != 1)
        return std::nullopt;
    return out;
}

std::optional<std::string> PasswordSeal::unseal(std::string_view sealed) {
    // This check must come before the body size is worked out below: a shorter value would wrap
    // the unsigned subtraction.
    if (sealed.size() < 1 + kNonceSize + kTagSize || sealed.size() > kLargest ||
        static_cast<unsigned char>(sealed[0]) != kVersion)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    if (!haveKey(false)) return std::nullopt;

    const unsigned char* nonce = bytes(sealed) + 1;
    const unsigned char* body = nonce + kNonceSize;
    const std::size_t bodySize = sealed.size() - 1 - kNonceSize - kTagSize;
    std::string tag(sealed.substr(sealed.size() - kTagSize));
    std::string plain(bodySize, '\0');

    Cipher context(EVP_CIPHER_CTX_new());
    int ignored = 0;
    int length = 0;
    unsigned char version = kVersion;
    // Mirrors the steps in seal, with the same version byte. The decrypted bytes are unproven
    // until the final step compares the tag, so they are returned only after it.
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(key_), nonce) != 1 ||
        EVP_DecryptUpdate(context.get(), nullptr, &ignored, &version, 1) != 1 ||
        (bodySize > 0 &&
         EVP_DecryptUpdate(context.get(), bytes(plain), &length, body, static_cast<int>(bodySize)) != 1) ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1)
        return std::nullopt;
    // Only a matching tag proves the value was sealed under this key.
    if (EVP_DecryptFinal_ex(context.get(), bytes(plain) + length, &ignored) != 1) return std::nullopt;
    return plain;
}

PasswordSeal& currentUserSeal() {
    // Made once, on the first call, and never destroyed, so threads still running at exit can go
    // on using it.
    static PasswordSeal* seal = new PasswordSeal(PasswordSeal::defaultKeyPath());
    return *seal;
}
