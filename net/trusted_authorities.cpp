/*
 * Builds one PEM text from libcurl's default bundle and the operator's file, and keeps it for the
 * whole process.
 */
#include "net/trusted_authorities.h"

#include <curl/curl.h>

#include <fstream>
#include <iterator>

namespace {

std::string& combined() {
    // Never deleted, so the reference handed out stays valid even while static objects are
    // destroyed at exit.
    static std::string* pem = new std::string();
    return *pem;
}

bool readText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

bool addTrustedAuthorities(const std::string& pemFile, std::string& problem) {
    std::string added;
    if (!readText(pemFile, added)) {
        problem = "cannot read '" + pemFile + "'";
        return false;
    }
    if (added.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
        problem = "'" + pemFile + "' holds no PEM certificate";
        return false;
    }
    // The store libcurl would use on its own, so that adding never removes.
    std::string system;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    // cainfo is null when libcurl was built without a default bundle file.
    if (info && info->cainfo) readText(info->cainfo, system);
    // Replaces the earlier text; the line breaks keep one bundle's last line apart from the next
    // one's first.
    combined() = system + "\n" + added + "\n";
    return true;
}

const std::string& trustedAuthoritiesPem() { return combined(); }
