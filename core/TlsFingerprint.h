// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fingerprint that pins an account to one server certificate: SHA-256 over the
// certificate's DER bytes, written "sha256:AB:CD:..." in the account line
// (tls-fingerprint=) and shown as colon-separated upper-case hex.

#include <string>
#include <string_view>

namespace ovrilo {

// The bytes of a SHA-256 digest.
inline constexpr size_t kSha256Bytes = 32;

// The option's name in the account line.
inline constexpr const char* kTlsFingerprintOption = "tls-fingerprint";

// "AB:CD:..." for the digest's bytes.
std::string FingerprintText(std::string_view digest);

// The value of tls-fingerprint= ("sha256:" and 32 bytes in hex, a ":" between each two
// digits or none at all, in either case) as the digest's 32 bytes in `digest`; else
// false with what is wrong in `problem` (a sentence that names the option's form).
bool ParseTlsFingerprint(std::string_view value, std::string& digest, std::string& problem);

// The whole item for the account line: "tls-fingerprint=sha256:AB:CD:...".
std::string TlsFingerprintItem(std::string_view digest);

}  // namespace ovrilo
