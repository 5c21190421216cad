// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/Pop3Server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace ovrilo::test {

namespace {

// A reply from the private server on loopback takes milliseconds; this only ends a hang.
constexpr int kReplyTimeoutSeconds = 10;
// File times of the messages written by ResetMailbox: maildir names sort by it, and
// Dovecot numbers the messages of a fresh maildir in that order.
constexpr long kFirstMessageTime = 1600000000;

// Reports twice on purpose: the gtest failure marks the test failed even if a caller catches the
// exception, and the throw unwinds helpers that must return a value, where an ASSERT could not be
// used. Being noreturn lets UserPassword end with this call and no return statement.
[[noreturn]] void Fail(const std::string& message)
{
    ADD_FAILURE() << message;
    throw std::runtime_error(message);
}

// A file that cannot be opened reads as empty, which callers rely on: DovecotPort turns "" into 0
// through atoi and fails with its own message, and DovecotCaFile treats a missing and an empty
// file alike.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Without root this changes nothing: the files then already belong to the user running the tests.
// lchown acts on the path itself and would not follow a symbolic link.
void Own(const fs::path& path, const struct stat& owner)
{
    // As root the mail belongs to the user Dovecot reads it as (nobody by default).
    if (::geteuid() == 0 && ::lchown(path.c_str(), owner.st_uid, owner.st_gid) != 0)
        Fail("cannot chown " + path.string());
}

// Only `line` is lowered, so `tag` must be given in lower case or its capitals never match.
bool StartsWithNoCase(const std::string& line, const std::string& tag)
{
    if (line.size() < tag.size()) return false;
    for (size_t i = 0; i < tag.size(); ++i) {
        // The cast matters: tolower is undefined for negative values, which a plain char holding a
        // byte above 0x7F can be.
        if (std::tolower(static_cast<unsigned char>(line[i])) != tag[i]) return false;
    }
    return true;
}

// A minimal blocking POP3 client with a receive time-out.
class Pop3Probe {
public:
    explicit Pop3Probe(int port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval tv{kReplyTimeoutSeconds, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
            throw std::runtime_error("cannot connect to the POP3 server on port " +
                                     std::to_string(port));
    }
    ~Pop3Probe() { ::close(fd_); }

    // Returns one line with its line end still on. Bytes received beyond it stay in buffer_ for
    // the next call, since a single recv may bring a status line and much of the text that follows
    // it.
    std::string Line()
    {
        for (;;) {
            const size_t lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                std::string line = buffer_.substr(0, lf + 1);
                buffer_.erase(0, lf + 1);
                return line;
            }
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            // 0 means the server closed the connection; -1 also covers the receive time-out set in
            // the constructor, so a silent server ends in an exception instead of a hang.
            if (n <= 0) throw std::runtime_error("the POP3 server closed or did not answer");
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    std::string Command(const std::string& command)
    {
        const std::string line = command + "\r\n";
        // MSG_NOSIGNAL makes a connection the server has closed come back as an error here;
        // otherwise SIGPIPE would end the whole test program. A partial send counts as a failure
        // too.
        if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(line.size()))
            throw std::runtime_error("cannot send to the POP3 server");
        return Line();
    }

    // `shown` stands for the command in the exception text, so that a refused PASS is reported
    // without the password that was sent. For multi-line replies only the status line is read; the
    // caller must read up to the closing dot before its next command.
    std::string Checked(const std::string& command, const std::string& shown)
    {
        std::string reply = Command(command);
        if (reply.rfind("+OK", 0) != 0) throw std::runtime_error(shown + " refused: " + reply);
        return reply;
    }

private:
    int fd_ = -1;
    std::string buffer_;
};

}  // namespace

std::string DovecotDir()
{
    // The build's own server folder, where CTest's fixture "pop3" starts it; the
    // environment may point elsewhere.
    const char* dir = std::getenv("OVRILO_TEST_POP3_DIR");
    // A variable that is set but empty counts as unset.
    if (dir == nullptr || *dir == '\0') dir = OVRILO_TEST_POP3_DIR;
    return dir;
}

int DovecotPort()
{
    const std::string dir = DovecotDir();
    const std::string text = ReadFile(fs::path(dir) / "port");
    const int port = std::atoi(text.c_str());
    if (port <= 0)
        Fail("no POP3 server runs in " + dir + " (" + dir +
             "/port missing): the CTest fixture 'pop3' must start it");
    return port;
}

int DovecotTlsPort()
{
    const std::string dir = DovecotDir();
    const int port = std::atoi(ReadFile(fs::path(dir) / "tls-port").c_str());
    if (port <= 0)
        Fail("no POP3-over-TLS listener runs in " + dir + " (" + dir +
             "/tls-port missing): the CTest fixture 'pop3' must start it");
    return port;
}

std::string DovecotCaFile()
{
    const fs::path path = fs::path(DovecotDir()) / "ca.pem";
    if (ReadFile(path).empty()) Fail("no test CA at " + path.string());
    return path.string();
}

std::string UserPassword(const std::string& user)
{
    std::istringstream users(ReadFile(fs::path(DovecotDir()) / "users"));
    // passwd-file lines: user:{PLAIN}password:uid:gid::home::
    const std::string prefix = user + ":{PLAIN}";
    // The colon and scheme in the prefix make the name match whole: looking for "ann" does not
    // find "anna:{PLAIN}...". The password runs from the end of the prefix to the next colon.
    for (std::string line; std::getline(users, line);) {
        if (line.rfind(prefix, 0) == 0)
            return line.substr(prefix.size(), line.find(':', prefix.size()) - prefix.size());
    }
    Fail("the POP3 server has no user '" + user + "'");
}

void ResetMailbox(const std::string& user, const std::vector<std::string>& rawMessages)
{
    UserPassword(user);  // fails loudly for a user the server does not know
    const fs::path home = fs::path(DovecotDir()) / "home" / user;
    struct stat owner {};
    // The home folder's owner is the pattern for everything created below.
    if (::stat(home.c_str(), &owner) != 0) Fail("no home folder " + home.string());
    const fs::path maildir = home / "Maildir";
    // Dovecot's index lives in the maildir: it goes too, so the numbering starts afresh.
    // A session that has just logged out may still be putting its index away, so a file
    // can vanish under the removal: try again until the folder is gone.
    std::error_code removed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The error_code overload reports instead of throwing, which the retry needs; a maildir
        // that does not exist yet is no error. The pauses add up to about two seconds at most.
        fs::remove_all(maildir, removed);
        if (!removed) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (removed) Fail("cannot empty " + maildir.string() + ": " + removed.message());
    // The empty name stands for the maildir itself, made first so that it gets its owner as the
    // three folders inside do.
    for (const char* sub : {"", "new", "cur", "tmp"}) {
        fs::create_directories(maildir / sub);
        Own(maildir / sub, owner);
    }
    for (size_t i = 0; i < rawMessages.size(); ++i) {
        // One second apart, so the order of `rawMessages` is the order of the numbers: the third
        // message (i = 2) is named 1600000002.M2P0Q2.ovrilotest and gets that file time.
        const long t = kFirstMessageTime + static_cast<long>(i);
        const std::string name = std::to_string(t) + ".M" + std::to_string(i) + "P0Q" +
                                 std::to_string(i) + ".ovrilotest";
        // Written in tmp/ and renamed, as maildir requires: never half a file in new/.
        const fs::path tmp = maildir / "tmp" / name;
        {
            // The inner block closes the stream before the file time is set; a flush on closing
            // would otherwise move the time to now.
            std::ofstream out(tmp, std::ios::binary);
            out << rawMessages[i];
            if (!out) Fail("cannot write " + tmp.string());
        }
        Own(tmp, owner);
        const timeval times[2] = {{t, 0}, {t, 0}};
        ::utimes(tmp.c_str(), times);
        // Owner and time are already right when the message appears in new/, and a rename keeps
        // both.
        fs::rename(tmp, maildir / "new" / name);
    }
}

std::string GenerateMailbox(const std::string& user, int count)
{
    const std::string dir = DovecotDir();
    const std::string command = std::string("'") + OVRILO_SOURCE_DIR +
                                "/scripts/pop3-server' mailbox '" + dir + "' '" + user + "' " +
                                std::to_string(count);
    if (std::system(command.c_str()) != 0) Fail("failed: " + command);
    return dir + "/home/" + user + "/manifest.jsonl";
}

// Signs in with USER and PASS after the greeting; the number of messages STAT gives.
static int LogIn(Pop3Probe& pop, const std::string& user, const std::string& pass)
{
    const std::string greeting = pop.Line();
    if (greeting.rfind("+OK", 0) != 0) throw std::runtime_error("greeting: " + greeting);
    pop.Checked("USER " + user, "USER");
    pop.Checked("PASS " + pass, "PASS");
    const std::string stat = pop.Checked("STAT", "STAT");
    // Skips "+OK ": from "+OK 3 1234" atoi reads 3 and stops at the space.
    return std::atoi(stat.c_str() + 4);
}

std::vector<std::string> MessageIdsOnServer(const std::string& user, const std::string& pass)
{
    Pop3Probe pop(DovecotPort());
    const int count = LogIn(pop, user, pass);
    std::vector<std::string> ids;
    for (int n = 1; n <= count; ++n) {
        pop.Checked("TOP " + std::to_string(n) + " 0", "TOP");
        std::string id;
        bool inId = false;
        for (std::string line = pop.Line(); line != ".\r\n"; line = pop.Line()) {
            // Cuts the line end; for the blank line after the headers find_last_not_of gives npos,
            // and npos + 1 is 0, so the line becomes empty.
            line = line.substr(0, line.find_last_not_of("\r\n") + 1);
            if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
                // A folded header goes on here: "Message-ID:" followed by " <a@b>" gives " <a@b>",
                // trimmed below to "<a@b>".
                if (inId) id += line;
                continue;
            }
            inId = StartsWithNoCase(line, "message-id:");
            // 11 is the length of "message-id:".
            if (inId) id = line.substr(11);
        }
        const size_t b = id.find_first_not_of(" \t");
        const size_t e = id.find_last_not_of(" \t");
        // A message without the header adds an empty string, so ids[n - 1] still belongs to
        // message n.
        ids.push_back(b == std::string::npos ? std::string() : id.substr(b, e - b + 1));
    }
    pop.Checked("QUIT", "QUIT");
    return ids;
}

std::vector<std::string> MessagesOnServer(const std::string& user, const std::string& pass)
{
    Pop3Probe pop(DovecotPort());
    const int count = LogIn(pop, user, pass);
    std::vector<std::string> messages;
    for (int n = 1; n <= count; ++n) {
        pop.Checked("RETR " + std::to_string(n), "RETR");
        std::string message;
        // Undoes POP3's dot-stuffing: a text line "." travels as ".." and loses its first dot
        // here, while a bare "." ends the message. Line ends are kept as sent.
        for (std::string line = pop.Line(); line != ".\r\n"; line = pop.Line())
            message += line[0] == '.' ? line.substr(1) : line;
        messages.push_back(std::move(message));
    }
    pop.Checked("QUIT", "QUIT");
    return messages;
}

}  // namespace ovrilo::test
