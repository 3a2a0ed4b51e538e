/*
 * Asks the web interface whether a login and password are right and reduces its answer to a
 * verdict. The cached entry point wraps the plain request, which builds the form body, posts it
 * and judges the returned text.
 */
#include "account/credential_check.h"

#include "core/percent_encoding.h"
#include "net/transport.h"

CredentialVerdict judgeAnswer(std::string_view body) {
    // Acceptance is looked for first, so a body holding both markers is accepted. An empty body
    // holds neither and stays undecided.
    if (body.find(":true") != std::string_view::npos) return CredentialVerdict::Accepted;
    if (body.find(":false") != std::string_view::npos) return CredentialVerdict::Rejected;
    return CredentialVerdict::Undecided;
}

std::string signInFormBody(const std::string& login, const std::string& password) {
    return "login=" + percentEncode(login, PercentPlain::Unreserved) +
           "&password=" + percentEncode(password, PercentPlain::Unreserved);
}

CredentialVerdict requestVerdict(const std::string& websiteBaseUrl, const std::string& login,
                                 const std::string& password) {
    return judgeAnswer(
        transport().request({.url = websiteBaseUrl + kSignInPath, .formBody = signInFormBody(login, password)}).body);
}

CredentialVerdict verifyCredentials(AccountContext& context, const std::string& login, const std::string& password) {
    // Runs only when the cache has no fresh verdict, and before verify returns, so capturing by
    // reference is sound.
    return context.credentials.verify(login, password, context.now(), [&] {
        return requestVerdict(context.state.endpoints.websiteBaseUrl.get(), login, password);
    });
}
