// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The private Dovecot that CTest starts for the tests (scripts/pop3-server, fixture
// "pop3"), seen from a test: its port, its users and their mailboxes, and what it still
// holds, asked over a small blocking POP3 client of its own (not the client under test).
//
// Users: testuser/testpass, user1/pass1 ... user8/pass8, demo/demopass, record1/recordpass1
// (the deletion record's tests), copies1/copiespass1 (the copies kept before a deletion),
// and more (scripts/pop3-server). Tests that may
// run in parallel each use a user of their own.

#include <string>
#include <vector>

namespace ovrilo::test {

// The server's folder ($OVRILO_TEST_POP3_DIR). Fails the test (and throws) when unset.
std::string DovecotDir();

// The server's port (DovecotDir()/port). Fails the test (and throws) when the server was
// not started: a test that needs it must never pass without it.
int DovecotPort();

// The port of the server's POP3-over-TLS listener (DovecotDir()/tls-port), which needs
// the client to trust DovecotCaFile(). Fails the test (and throws) when missing.
int DovecotTlsPort();

// The test CA that signed the server's certificate (for 127.0.0.1 and localhost).
std::string DovecotCaFile();

// The password of `user` (from the server's users file). Fails the test when unknown.
std::string UserPassword(const std::string& user);

// Replaces the mailbox of `user` with exactly these messages, in this order: message i
// gets POP3 number i + 1. Each message is the raw bytes of a mail, lines ending in LF or
// CR LF. Must not run while a session of that user is open.
void ResetMailbox(const std::string& user, const std::vector<std::string>& rawMessages);

// Replaces the mailbox of `user` with `count` generated messages (scripts/pop3-mailgen.py)
// and returns the path of the manifest that says what a client must see for each.
std::string GenerateMailbox(const std::string& user, int count);

// The Message-ID values (without the line end, unfolded, blanks trimmed) of the messages
// the server holds for `user`, in POP3 order; "" for a message without one. Logs in,
// asks, and QUITs without deleting anything. Throws std::runtime_error when the server
// refuses.
std::vector<std::string> MessageIdsOnServer(const std::string& user, const std::string& pass);

// Every message the server holds for `user`, in POP3 order, as RETR gives it with the
// dot-stuffing undone: what a client that keeps a copy must have, byte for byte. Logs
// in, asks, and QUITs without deleting anything. Throws std::runtime_error when the
// server refuses.
std::vector<std::string> MessagesOnServer(const std::string& user, const std::string& pass);

}  // namespace ovrilo::test
