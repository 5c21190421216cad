// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Base64.h"

#include <cstdint>

namespace ovrilo {

namespace {

// Turns bytes into Base64 text and back. The encoder packs three bytes into 24 bits and writes
// them as four 6-bit letters. Both decoders look letters up with Base64Value and collect their
// bits until a byte is full; the lenient one skips what it does not know, the strict one refuses
// it.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for anything outside the alphabet, '=' included, so callers deal with padding
// themselves.
int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string EncodeBase64(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Without the unsigned char step, a byte of 0x80 or more could be sign-extended and spoil
        // the bits of its neighbours.
        const uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                               static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1]))
                                   << 8 |
                               static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(kAlphabet[group >> 18 & 63]);
        out.push_back(kAlphabet[group >> 12 & 63]);
        out.push_back(kAlphabet[group >> 6 & 63]);
        out.push_back(kAlphabet[group & 63]);
    }
    const size_t rest = bytes.size() - i;
    if (rest == 0) return out;
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out.push_back(kAlphabet[group >> 18 & 63]);
    out.push_back(kAlphabet[group >> 12 & 63]);
    // One byte left gives two letters and "==", two give three letters and "=": "M" becomes
    // "TQ==", "Ma" becomes "TWE=".
    out.push_back(rest == 2 ? kAlphabet[group >> 6 & 63] : '=');
    out.push_back('=');
    return out;
}

std::string DecodeBase64(std::string_view text)
{
    std::string out;
    uint32_t bits = 0;
    int bitCount = 0;
    for (char c : text) {
        // Padding drops the leftover bits and starts a new group, so joined pieces decode one
        // after the other: "TQ==TWE=" gives "MMa".
        if (c == '=') {
            bits = 0;
            bitCount = 0;
            continue;
        }
        const int v = Base64Value(c);
        if (v < 0) continue;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            out.push_back(static_cast<char>((bits >> bitCount) & 0xFF));
        }
    }
    return out;
}

// Empty text decodes to an empty string, not to nullopt. "TR==" is refused: its last letter leaves
// the bits 0001, where "TQ==" leaves 0000.
std::optional<std::string> DecodeBase64Strict(std::string_view text)
{
    if (text.size() % 4 != 0) return std::nullopt;
    // At most two '=' count as padding; a third, or one further in, reaches Base64Value and is
    // refused.
    size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int bitCount = 0;
    for (size_t i = 0; i + pad < text.size(); ++i) {
        const int v = Base64Value(text[i]);
        if (v < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            out.push_back(static_cast<char>((bits >> bitCount) & 0xFF));
        }
    }
    // What is left must be the zero bits that filled the last group.
    if ((bits & ((1u << bitCount) - 1)) != 0) return std::nullopt;
    return out;
}

}  // namespace ovrilo
