// SPDX-License-Identifier: GPL-3.0-or-later
// The server's side of a login as a hostile server may write it: each line is classified
// (checked against the rules it must keep, its response code with them), a continuation's challenge
// decoded strictly (checked against the encoder) and handed to the mechanism the first byte picks,
// as the POP3 client does, for as many rounds as the input has lines. Input: the mechanism byte,
// then the server's lines.

#include "FuzzCheck.h"
#include "core/Base64.h"
#include "core/Pop3Reply.h"
#include "core/Pop3Text.h"
#include "core/SignInOptions.h"
#include "net/SaslClient.h"

#include <string>

namespace {

constexpr ovrilo::AuthMethod kMechanisms[] = {
    ovrilo::AuthMethod::Plain,       ovrilo::AuthMethod::Login,   ovrilo::AuthMethod::ScramSha256,
    ovrilo::AuthMethod::ScramSha1,   ovrilo::AuthMethod::CramMd5, ovrilo::AuthMethod::XOAuth2,
    ovrilo::AuthMethod::OAuthBearer,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const auto method = kMechanisms[data[0] % std::size(kMechanisms)];
    auto client = ovrilo::net::MakeSaslClient(method, "joe", "pencil");
    fuzz::Require(client != nullptr, "every SASL method has a client");
    std::string_view rest = fuzz::AsText(data + 1, size - 1);
    while (!rest.empty()) {
        const size_t lf = rest.find('\n');
        const std::string line(rest.substr(0, lf == std::string_view::npos ? rest.size() : lf + 1));
        rest.remove_prefix(line.size());

        const ovrilo::ReplyKind kind = ovrilo::ClassifyReply(line);
        fuzz::Require((kind == ovrilo::ReplyKind::Positive) == ovrilo::IsPositiveReply(line),
                      "positive exactly as the status check says");
        // What the windows explain of a refusal is read from negative lines alone.
        fuzz::Require(ovrilo::ResponseCodeOf(line) == ovrilo::ResponseCode::None ||
                          kind == ovrilo::ReplyKind::Negative,
                      "a response code only in a refusal");
        if (kind != ovrilo::ReplyKind::Continuation) {
            fuzz::Require(kind != ovrilo::ReplyKind::Negative || line.rfind("-ERR", 0) == 0,
                          "negative only for -ERR");
            continue;
        }
        fuzz::Require(line[0] == '+', "a continuation begins with +");
        const std::string text = ovrilo::ContinuationText(line);
        const auto challenge = ovrilo::DecodeBase64Strict(text);
        if (!challenge) continue;
        fuzz::Require(ovrilo::EncodeBase64(*challenge) == text, "strict Base64 is canonical");
        fuzz::Require(ovrilo::DecodeBase64(text) == *challenge, "both decoders agree on it");
        std::string response;
        std::string why;
        // As the client runs it, aside and before the step (here on the same thread).
        if (auto work = client->Preparation(*challenge)) work();
        if (!client->Step(*challenge, response, why)) {
            fuzz::Require(!why.empty(), "a refused step says why");
            break;
        }
        const std::string encoded = ovrilo::EncodeBase64(response);
        fuzz::Require(ovrilo::DecodeBase64Strict(encoded) == response, "responses round-trip");
        fuzz::Require(encoded.find_first_of("\r\n") == std::string::npos, "a response is one line");
        fuzz::Require(!client->ServerVerified() || client->MustProveServer(),
                      "only a mechanism whose server proves itself is verified");
    }
    return 0;
}
