// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The receiving server's verdicts on a message, read from its header: the results of its
// SPF, DKIM and DMARC checks (Authentication-Results, RFC 8601) and its spam filter's flag.
//
// Only what the user's own receiving server wrote means anything: anyone can put such
// fields into the mail they send. RFC 8601, 5: a receiver removes incoming fields that
// claim its own authserv-id, so a field carrying the id the user trusts is the server's.
// Without such an id, only fields standing above every Received field count: the server
// adds them as it takes the message in, on top of what the message arrived with.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ovrilo {

// One "ptype.property=value" of a result ("smtp.mailfrom=example.org").
struct AuthProperty {
    std::string type;      // lower case: "smtp", "header", "body", "policy", ...
    std::string property;  // lower case: "mailfrom", "d", "from", ...
    std::string value;     // as written; a quoted string without its quotes and escapes
};

// One resinfo: "method[/version]=result (comment) reason=... ptype.property=value ...".
struct AuthResult {
    std::string method;  // lower case; a method nobody registered is kept by its name
    std::string result;  // lower case: "pass", "fail", "softfail", "none", ...
    std::string reason;  // the reason= value, when given
    std::vector<AuthProperty> properties;
    // Lower case; empty when the result names none. dmarc: header.from; dkim: header.d,
    // else the domain of header.i; spf: the domain of smtp.mailfrom, else smtp.helo.
    std::string domain;
};

// One Authentication-Results field's value.
struct AuthResultsField {
    std::string authservId;  // as written; empty when the value has none: then it is no field
    int version = 1;         // the authserv-id's version, 1 when not given
    bool none = false;       // the server checked nothing ("; none")
    std::vector<AuthResult> results;
};

// Bounds on what one field keeps, whatever it holds: results beyond these are dropped,
// longer words are cut.
inline constexpr size_t kMaxAuthResultsPerField = 64;
inline constexpr size_t kMaxAuthPropertiesPerResult = 16;
inline constexpr size_t kMaxAuthWordBytes = 256;

// Reads an Authentication-Results value (after the colon, unfolded). Never fails, reads
// nothing outside the value, takes time linear in its length: comments (nested, with
// quoted-pairs) are skipped anywhere, a resinfo that breaks the grammar is skipped up to
// the next ';' and the rest still read.
AuthResultsField ReadAuthenticationResults(std::string_view value);

// A trusted server check of one message.
struct ServerCheck {
    std::string method;    // lower case: "spf", "dkim", "dmarc", or another method's name
    std::string result;    // lower case
    std::string domain;    // lower case, may be empty (see AuthResult::domain)
    std::string authserv;  // the authserv-id of the field that said it, as written
};

// What the receiving server said of one message.
struct ServerVerdicts {
    std::vector<ServerCheck> checks;  // in header order, at most kMaxServerChecks
    // The server's spam filter flagged the message; spamField names the field, in a
    // fixed form: "X-Spam-Flag: YES", "X-Spam-Status: Yes", "X-Spam: Yes",
    // "X-Spamd-Result: default: True", "X-MS-Exchange-Organization-SCL: 7".
    bool spam = false;
    std::string spamField;
};

inline constexpr size_t kMaxServerChecks = 64;

// Reads the verdicts from a header as TOP n 0 brought it (UnfoldedHeader.h).
//
// With `trustedAuthservId` (an account's authserv=ID), only Authentication-Results fields
// whose authserv-id equals it, letters compared without case, count, wherever they stand;
// without it (empty), only those above the first Received field count.
//
// A spam flag only ever makes a message junk, never keeps one, yet a flag written by
// some earlier server or by the sender is no verdict of the user's own: a flag counts
// only above the first Received field (so also in a header without any). "No" values
// and SCL levels below 5 mean nothing.
ServerVerdicts ReadServerVerdicts(const std::vector<std::string>& headerLines,
                                  std::string_view trustedAuthservId);

}  // namespace ovrilo
