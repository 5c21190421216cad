// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TlsFingerprint.h"

namespace ovrilo {

namespace {

// Ends each of ParseTlsFingerprint's problems, hence the leading ";": the phrase before it carries
// no full stop.
const char* const kForm =
    "; write it as sha256: and the certificate's 32 bytes in hex, "
    "AB:CD:... (64 digits)";

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string FingerprintText(std::string_view digest)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(digest.size() * 3);
    for (size_t i = 0; i < digest.size(); ++i) {
        if (i > 0) text.push_back(':');
        // Through unsigned char, since a negative char would give an index outside kDigits. 0xAB
        // gives 10 and 11, so "AB".
        const auto b = static_cast<unsigned char>(digest[i]);
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0F]);
    }
    return text;
}

std::string TlsFingerprintItem(std::string_view digest)
{
    // What follows the "=" is a form ParseTlsFingerprint reads back, given a digest of 32 bytes.
    return std::string(kTlsFingerprintOption) + "=sha256:" + FingerprintText(digest);
}

bool ParseTlsFingerprint(std::string_view value, std::string& digest, std::string& problem)
{
    digest.clear();
    const size_t colon = value.find(':');
    // Without a colon the algorithm stays empty, so a bare hex string and ":AB" both get the
    // "names no algorithm" answer.
    std::string algorithm(value.substr(0, colon == std::string_view::npos ? 0 : colon));
    for (char& c : algorithm)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (colon == std::string_view::npos || algorithm.empty()) {
        problem = std::string("names no algorithm") + kForm;
        return false;
    }
    if (algorithm != "sha256") {
        // SHA-1 and MD5 fingerprints can be forged for a certificate of one's own: a pin
        // must be one nobody can match with another certificate.
        problem = "only SHA-256 fingerprints are taken, not " + algorithm + kForm;
        return false;
    }
    const std::string_view hex = value.substr(colon + 1);
    // One colon anywhere commits the whole value to the separated form, so "AB:CDEF" is refused
    // after "CD".
    const bool separated = hex.find(':') != std::string_view::npos;
    std::string bytes;
    size_t i = 0;
    while (i < hex.size()) {
        // The length test stands first so that hex[i + 1] is never read past the end. An odd digit
        // left over, as the "C" of "ABC", is reported here.
        if (i + 1 >= hex.size() || HexValue(hex[i]) < 0 || HexValue(hex[i + 1]) < 0) {
            problem = "'" + std::string(hex.substr(i, 2)) + "' is not a byte in hex" + kForm;
            return false;
        }
        bytes.push_back(static_cast<char>(HexValue(hex[i]) * 16 + HexValue(hex[i + 1])));
        i += 2;
        if (separated && i < hex.size()) {
            if (hex[i] != ':') {
                problem = std::string("a ':' belongs between every two digits") + kForm;
                return false;
            }
            // Steps over the colon and catches one with nothing after it; otherwise the loop would
            // simply end and 32 bytes with a trailing ":" would pass.
            if (++i == hex.size()) {
                problem = std::string("it ends in ':'") + kForm;
                return false;
            }
        }
    }
    // Also catches an empty value after "sha256:", for which the loop never runs.
    if (bytes.size() != kSha256Bytes) {
        problem = "it has " + std::to_string(bytes.size()) +
                  " bytes where a SHA-256 fingerprint has " + std::to_string(kSha256Bytes) + kForm;
        return false;
    }
    // Set only after every check, so on failure `digest` stays empty as cleared at the start.
    digest = std::move(bytes);
    problem.clear();
    return true;
}

}  // namespace ovrilo
