/*
 * Checks the signed statements served beside the launcher and the file list, using OpenSSL
 * directly instead of the server's own code to verify them. A test fetches a path and the same
 * path with ".sig", split() separates the signed text from the signature, and verifies() tests the
 * two against a public key. The kSigned table runs the same checks for both roles, and keyOf()
 * picks the key that belongs to each. The key file test builds servers of its own to compare their
 * keys.
 */
#include "core/base64.h"
#include "tests/support/temp_folder.h"
#include "tests/tools/operator_fixture.h"

#include <openssl/evp.h>

#include <sys/stat.h>

using namespace operator_server;

namespace {

// Verifies as the launcher does: raw public key and raw signature, both Base64.
bool verifies(const std::string& publicKeyBase64, const std::string& bytes, const std::string& signatureBase64) {
    auto key = base64Decode(publicKeyBase64);
    auto signature = base64Decode(signatureBase64);
    // An Ed25519 public key has 32 bytes and a signature 64. Anything else, or text that is not
    // Base64, counts as not verified before OpenSSL sees it.
    if (!key || key->size() != 32 || !signature || signature->size() != 64) return false;
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                 reinterpret_cast<const unsigned char*>(key->data()), key->size());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 takes no separate digest, hence the null type, and checks the whole message in one
    // call. Only a result of 1 means a match; errors can be negative, so a plain truth test would
    // accept them. The && chain stops before a null key or context is used.
    bool ok = pkey && ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
              EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                               reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
    // Both calls accept null, so a failure at any step above needs no cleanup of its own.
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return ok;
}

std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned char byte : digest) {
        // The high four bits come first: 0x2f gives '2' and then 'f'.
        hex += "0123456789abcdef"[byte >> 4];
        hex += "0123456789abcdef"[byte & 15];
    }
    return hex;
}

// A ".sig" file split into the statement lines and the signature line.
struct SigFile {
    // Keeps its last line break, because the signature covers exactly these bytes.
    std::string statement;
    std::string signature;
};
SigFile split(const std::string& text) {
    // The last match is taken, so the same words earlier in the text would stay in the statement.
    // Text without the marker or without a final LF gives two empty strings.
    auto at = text.rfind("signature: ");
    if (at == std::string::npos || text.back() != '\n') return {};
    // The marker has 11 characters and the final LF is one more, hence 12. With an 8-character
    // statement and "signature: QUJD" plus LF, the text has 24 characters and 24 - 8 - 12 = 4
    // remain: "QUJD".
    return {text.substr(0, at), text.substr(at + 11, text.size() - at - 12)};
}

struct SignedCase {
    SignedFile which;
    const char* path;
    const char* role;
    const char* versionPath;
};
const SignedCase kSigned[] = {
    {SignedFile::Launcher, "/update/Launcher.exe", "launcher", "/update/launcher_version.dat"},
    {SignedFile::FileList, "/filelist.dat", "filelist", "/update/game_version.dat"},
};

}  // namespace

class OperatorServerSignatures : public OperatorServerTest {
protected:
    OperatorServerSignatures() {
        server.publishLauncher(patternBytes(70000), "1.4.8");
        server.setGameVersion("2.0.1");
        server.setFileList("data\\a.bin|d41d8cd98f00b204e9800998ecf8427e|0[data/a.bin.zip]\n");
    }
    std::string keyOf(SignedFile which) const {
        return which == SignedFile::Launcher ? server.updatePublicKey() : server.listPublicKey();
    }
};

TEST_F(OperatorServerSignatures, ServedStatementNamesTheRoleVersionSizeAndDigestUnderTheRolesKey) {
    // The two keys must differ, or the check below with the other role's key could not fail as
    // expected.
    EXPECT_NE(server.updatePublicKey(), server.listPublicKey());
    auto http = client();
    for (const auto& c : kSigned) {
        auto body = http->Get(c.path);
        auto sig = http->Get(std::string(c.path) + ".sig");
        ASSERT_TRUE(body && sig) << c.path;
        ASSERT_EQ(sig->status, 200) << c.path;
        SigFile file = split(sig->body);
        const std::string version = http->Get(c.versionPath)->body;
        // The comparison stops at "issued: " because the time that follows changes from run to
        // run.
        EXPECT_EQ(file.statement.substr(0, file.statement.find("issued: ")),
                  std::string("role: ") + c.role + "\nversion: " + version + "\nsize: " +
                      std::to_string(body->body.size()) + "\nsha256: " + sha256Hex(body->body) + "\n")
            << c.path;
        EXPECT_TRUE(verifies(keyOf(c.which), file.statement, file.signature)) << c.path;
        // One key per role: the other role's key does not verify it.
        EXPECT_FALSE(verifies(keyOf(c.which == SignedFile::Launcher ? SignedFile::FileList : SignedFile::Launcher),
                              file.statement, file.signature))
            << c.path;
        // Ed25519 signatures are deterministic, so signing an equal statement again gives the same
        // text, byte for byte.
        EXPECT_EQ(sig->body, server.signStatement(server.statementFor(c.which))) << c.path;
    }
    EXPECT_EQ(http->Get("/update/launcher_version.dat")->body, "1.4.8");
}

TEST_F(OperatorServerSignatures, WrongAndMissingStatementsOnRequest) {
    auto http = client();
    for (const auto& c : kSigned) {
        // A wrong signature still comes with status 200, so a client can only notice it by
        // verifying; a missing one is a plain 404.
        server.setSignatureMode(c.which, SignatureMode::Wrong);
        auto wrong = http->Get(std::string(c.path) + ".sig");
        ASSERT_TRUE(wrong) << c.path;
        EXPECT_EQ(wrong->status, 200) << c.path;
        SigFile file = split(wrong->body);
        EXPECT_EQ(base64Decode(file.signature).value_or("").size(), 64u) << c.path;  // well formed, yet false
        EXPECT_FALSE(verifies(keyOf(c.which), file.statement, file.signature)) << c.path;

        server.setSignatureMode(c.which, SignatureMode::Missing);
        EXPECT_EQ(http->Get(std::string(c.path) + ".sig")->status, 404) << c.path;
    }
}

TEST_F(OperatorServerSignatures, FilesChangedLaterAreStatedAgain) {
    const std::int64_t before = server.statementFor(SignedFile::Launcher).issued;
    server.setFile("/update/Launcher.exe", "a different launcher");
    auto http = client();
    SigFile file = split(http->Get("/update/Launcher.exe.sig")->body);
    // "a different launcher" has 20 characters. Searching for both lines at once ties the new size
    // to the new digest.
    EXPECT_NE(file.statement.find("size: 20\nsha256: " + sha256Hex("a different launcher") + "\n"), std::string::npos);
    EXPECT_TRUE(verifies(server.updatePublicKey(), file.statement, file.signature));
    // Equality is allowed, as both statements may be issued within the same tick of the clock.
    EXPECT_GE(server.statementFor(SignedFile::Launcher).issued, before);
    // A signature file set by hand wins, so tests can serve any text there.
    server.setFile("/filelist.dat.sig", "not base64!");
    EXPECT_EQ(http->Get("/filelist.dat.sig")->body, "not base64!");
}

TEST(OperatorServerKeys, KeyFilesAreMadeOnceOwnerOnlyAndReused) {
    TempFolder dir;
    Options options;
    options.keyFile = dir / "operator.pem";
    options.listKeyFile = dir / "list.pem";
    OperatorServer first(options);

    for (const auto& file : {options.keyFile, options.listKeyFile}) {
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
        // The mask leaves only the permission bits, since st_mode also carries the file type. 0600
        // lets the owner read and write and nobody else.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
        EXPECT_NE(readFile(file).find("PRIVATE KEY"), std::string::npos) << file;
    }

    OperatorServer again(options);
    EXPECT_EQ(again.updatePublicKey(), first.updatePublicKey());
    EXPECT_EQ(again.listPublicKey(), first.listPublicKey());
    // Signing with the second server and verifying with the first one's key shows that the private
    // half was read back too, not just the public one.
    SigFile file = split(again.signStatement(first.statementFor(SignedFile::FileList)));
    EXPECT_TRUE(verifies(first.listPublicKey(), file.statement, file.signature));
    // A server without key files must get keys of its own; a key that was the same everywhere
    // would pass the checks above.
    OperatorServer fresh;
    EXPECT_NE(fresh.updatePublicKey(), first.updatePublicKey());
    EXPECT_NE(fresh.listPublicKey(), first.listPublicKey());
}
