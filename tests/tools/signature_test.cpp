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
    if (!key || key->size() != 32 || !signature || signature->size() != 64) return false;
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                 reinterpret_cast<const unsigned char*>(key->data()), key->size());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = pkey && ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
              EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                               reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return ok;
}

struct SignedCase {
    SignedFile which;
    const char* path;
};
const SignedCase kSigned[] = {{SignedFile::Launcher, "/update/Launcher.exe"}, {SignedFile::FileList, "/filelist.dat"}};

}  // namespace

class OperatorServerSignatures : public OperatorServerTest {
protected:
    OperatorServerSignatures() {
        server.publishLauncher(patternBytes(70000), "1.4.8");
        server.setFileList("data\\a.bin|d41d8cd98f00b204e9800998ecf8427e|0[data/a.bin.zip]\n");
    }
};

TEST_F(OperatorServerSignatures, ServedSignatureCoversExactlyTheServedBytes) {
    auto http = client();
    for (const auto& c : kSigned) {
        auto body = http->Get(c.path);
        auto sig = http->Get(std::string(c.path) + ".sig");
        ASSERT_TRUE(body && sig) << c.path;
        ASSERT_EQ(sig->status, 200) << c.path;
        EXPECT_TRUE(verifies(server.publicKey(), body->body, sig->body)) << c.path;

        std::string tampered = body->body;
        tampered[tampered.size() / 2] ^= 1;
        EXPECT_FALSE(verifies(server.publicKey(), tampered, sig->body)) << c.path;
        EXPECT_FALSE(verifies(server.publicKey(), body->body + "\n", sig->body)) << c.path;
    }
    EXPECT_EQ(http->Get("/update/launcher_version.dat")->body, "1.4.8");
}

TEST_F(OperatorServerSignatures, WrongAndMissingSignaturesOnRequest) {
    auto http = client();
    for (const auto& c : kSigned) {
        server.setSignatureMode(c.which, SignatureMode::Wrong);
        auto body = http->Get(c.path);
        auto wrong = http->Get(std::string(c.path) + ".sig");
        ASSERT_TRUE(wrong) << c.path;
        EXPECT_EQ(wrong->status, 200) << c.path;
        EXPECT_EQ(base64Decode(wrong->body).value_or("").size(), 64u) << c.path;  // well formed, yet false
        EXPECT_FALSE(verifies(server.publicKey(), body->body, wrong->body)) << c.path;

        server.setSignatureMode(c.which, SignatureMode::Missing);
        EXPECT_EQ(http->Get(std::string(c.path) + ".sig")->status, 404) << c.path;
    }
}

TEST_F(OperatorServerSignatures, FilesChangedLaterAreSignedAgain) {
    server.setFile("/update/Launcher.exe", "a different launcher");
    auto http = client();
    EXPECT_TRUE(verifies(server.publicKey(), "a different launcher", http->Get("/update/Launcher.exe.sig")->body));
    // A signature file set by hand wins, so tests can serve any text there.
    server.setFile("/filelist.dat.sig", "not base64!");
    EXPECT_EQ(http->Get("/filelist.dat.sig")->body, "not base64!");
}

TEST(OperatorServerKeys, KeyFileIsMadeOnceOwnerOnlyAndReused) {
    TempFolder dir;
    Options options;
    options.keyFile = dir / "operator.pem";
    std::string first = OperatorServer(options).publicKey();

    struct stat info {};
    ASSERT_EQ(::stat(options.keyFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(readFile(options.keyFile).find("PRIVATE KEY"), std::string::npos);

    OperatorServer again(options);
    EXPECT_EQ(again.publicKey(), first);
    EXPECT_TRUE(verifies(first, "bytes", again.sign("bytes")));
    EXPECT_NE(OperatorServer().publicKey(), first);
}
