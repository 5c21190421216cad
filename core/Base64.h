// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Base64 (RFC 4648, 4): the one encoder and the decoders every part of the program uses,
// for encoded words in headers as for SASL exchanges.

#include <optional>
#include <string>
#include <string_view>

namespace ovrilo {

// The standard alphabet, padded with "=".
std::string EncodeBase64(std::string_view bytes);

// Forgiving, for text from mail headers: bytes outside the alphabet are skipped; a pad
// "=" ends the current group, so words made of several padded pieces still decode; an
// unpadded tail gives every whole byte it holds.
std::string DecodeBase64(std::string_view text);

// Strict, for protocol data where a stray byte means the peer is not doing what it
// claims: only the alphabet, the length a multiple of four, "=" only as padding at the
// end, and the unused bits of the last group zero. Nothing for anything else.
std::optional<std::string> DecodeBase64Strict(std::string_view text);

}  // namespace ovrilo
