// SPDX-License-Identifier: GPL-3.0-or-later
// The line reader over a transport made of scripted reads: how lines are cut from what
// arrives in pieces, no sockets and no threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "net/LineReader.h"
#include "tests/net/NetTesting.h"

using ovrilo::net::kErrWouldBlock;
using ovrilo::net::LineReader;
using ovrilo::net::SysResult;
using ovrilo::net::Transport;
using ovrilo::net::Want;
using ovrilo::test::kLongestLine;

namespace {

// What one Receive gives: bytes (at most as many as asked; the rest stays for the next
// call), nothing yet, the peer's close (from then on for good), or a socket error.
struct Arrival {
    enum class Kind { Bytes, Nothing, Close, Error };
    Kind kind;
    std::string bytes;
    int error = 0;
};

Arrival Bytes(std::string b)
{
    return {Arrival::Kind::Bytes, std::move(b)};
}
const Arrival kNothing{Arrival::Kind::Nothing, {}};
const Arrival kClose{Arrival::Kind::Close, {}};
Arrival Error(int number)
{
    return {Arrival::Kind::Error, {}, number};
}

class ScriptedTransport final : public Transport {
public:
    explicit ScriptedTransport(std::vector<Arrival> script) : script_(script.begin(), script.end())
    {
    }

    Step Handshake() override { return Step::Done; }
    SysResult Receive(char* buffer, size_t length) override
    {
        ++receives;
        if (script_.empty()) return SysResult{-1, kErrWouldBlock};
        Arrival& next = script_.front();
        switch (next.kind) {
            case Arrival::Kind::Bytes: {
                const size_t n = std::min(length, next.bytes.size());
                std::memcpy(buffer, next.bytes.data(), n);
                next.bytes.erase(0, n);
                if (next.bytes.empty()) script_.pop_front();
                return SysResult{static_cast<long>(n), 0};
            }
            case Arrival::Kind::Nothing:
                script_.pop_front();
                return SysResult{-1, kErrWouldBlock};
            case Arrival::Kind::Close:
                return SysResult{0, 0};
            case Arrival::Kind::Error: {
                const int error = next.error;
                script_.pop_front();
                return SysResult{-1, error};
            }
        }
        return SysResult{-1, kErrWouldBlock};
    }
    // Stands for the read that may sleep in the socket: counted, then as Receive.
    SysResult ReceiveWithin(char* buffer, size_t length) override
    {
        ++sleepingReceives;
        return Receive(buffer, length);
    }
    SysResult Send(const char*, size_t length) override
    {
        return SysResult{static_cast<long>(length), 0};
    }
    Want NextWait(Want plain) const override { return plain; }
    bool InputReady() const override { return false; }
    void Shutdown() override {}

    bool Exhausted() const
    {
        return script_.empty() || script_.front().kind == Arrival::Kind::Close;
    }
    int receives = 0;
    int sleepingReceives = 0;

private:
    std::deque<Arrival> script_;
};

// Every answer of Next until the script is used up and nothing more comes: a line as
// it is, the other outcomes in brackets. A would-block is only noted when the script has
// nothing left (the caller would wait then); before that it is the next read's turn.
std::vector<std::string> Answers(LineReader& reader, ScriptedTransport& source)
{
    std::vector<std::string> out;
    for (int guard = 0; guard < 1000000; ++guard) {
        std::string line;
        int error = 0;
        switch (reader.Next(source, line, error)) {
            case LineReader::Got::Line:
                out.push_back(line);
                continue;
            case LineReader::Got::WouldBlock:
                if (!source.Exhausted()) continue;
                out.push_back("(wait)");
                return out;
            case LineReader::Got::Closed:
                out.push_back("(closed)");
                return out;
            case LineReader::Got::TooLong:
                out.push_back("(too long)");
                return out;
            case LineReader::Got::Failed:
                out.push_back("(error " + std::to_string(error) + ")");
                if (!source.Exhausted()) continue;
                return out;
        }
    }
    out.push_back("(no end)");
    return out;
}

std::vector<Arrival> Bytewise(const std::string& text)
{
    std::vector<Arrival> out;
    for (char c : text) {
        out.push_back(Bytes(std::string(1, c)));
        out.push_back(kNothing);
    }
    return out;
}

std::vector<Arrival> InChunks(const std::string& text, size_t chunk)
{
    std::vector<Arrival> out;
    for (size_t at = 0; at < text.size(); at += chunk) {
        out.push_back(Bytes(text.substr(at, chunk)));
        out.push_back(kNothing);
    }
    return out;
}

// Many short lines, more than the buffer holds at once.
std::string ManyLines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += "Subject: line " + std::to_string(i) + " of many\r\n";
    return text;
}

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        const size_t lf = text.find('\n', at);
        out.push_back(text.substr(at, lf - at + 1));
        at = lf + 1;
    }
    return out;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct ReaderCase {
    const char* name;
    std::vector<Arrival> script;
    std::vector<std::string> answers;
};

void PrintTo(const ReaderCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::string kTwo = "+OK one\r\n+OK two\r\n";

const ReaderCase kReaderCases[] = {
    {"one_line_keeps_its_line_end", {Bytes("+OK hi\r\n")}, {"+OK hi\r\n", "(wait)"}},
    {"bare_lf_ends_a_line", {Bytes("+OK hi\n")}, {"+OK hi\n", "(wait)"}},
    {"many_lines_in_one_read",
     {Bytes("+OK 3\r\na\r\n\r\n..dot\r\n.\r\n")},
     {"+OK 3\r\n", "a\r\n", "\r\n", "..dot\r\n", ".\r\n", "(wait)"}},
    {"split_at_every_byte", Bytewise(kTwo), {"+OK one\r\n", "+OK two\r\n", "(wait)"}},
    {"cr_without_lf_is_an_ordinary_byte",
     {Bytes("+OK a\rb\r\n+OK c\r")},
     {"+OK a\rb\r\n", "(wait)"}},
    {"second_line_waits_for_the_next_call_and_its_end",
     {Bytes("+OK one\r\n+OK tw"), kNothing, Bytes("o\r\n")},
     {"+OK one\r\n", "+OK two\r\n", "(wait)"}},
    {"lines_across_many_reads_and_buffer_moves", InChunks(ManyLines(6000), 40000),
     LinesOf(ManyLines(6000)) + std::vector<std::string>{"(wait)"}},
    {"longest_line_fits", InChunks(kLongestLine, 1000), {kLongestLine, "(wait)"}},
    {"longest_line_after_others",
     {Bytes("+OK\r\n" + kLongestLine + "+OK\r\n")},
     {"+OK\r\n", kLongestLine, "+OK\r\n", "(wait)"}},
    {"one_byte_more_is_too_long", {Bytes(std::string(65535, 'z') + "\r\n")}, {"(too long)"}},
    {"limit_is_per_line_not_per_read",
     {Bytes("+OK\r\n" + std::string(70000, 'x'))},
     {"+OK\r\n", "(too long)"}},
    {"close_mid_line_drops_the_part", {Bytes("+OK a\r\n+OK b"), kClose}, {"+OK a\r\n", "(closed)"}},
    {"close_after_lines_gives_them_first",
     {Bytes(kTwo), kClose},
     {"+OK one\r\n", "+OK two\r\n", "(closed)"}},
    {"close_with_nothing_held", {kClose}, {"(closed)"}},
    {"socket_error_is_passed_on_and_held_lines_come_first",
     {Bytes("+OK a\r\n"), Error(10054)},
     {"+OK a\r\n", "(error 10054)"}},
};

class LineReaderTable : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(LineReaderTable, CutsOneLineACall)
{
    const ReaderCase& c = GetParam();
    ScriptedTransport source(c.script);
    LineReader reader;
    const std::vector<std::string> got = Answers(reader, source);
    ASSERT_EQ(got.size(), c.answers.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(ovrilo::test::Printable(got[i]), ovrilo::test::Printable(c.answers[i]))
            << "answer " << i;
}

INSTANTIATE_TEST_SUITE_P(Lines, LineReaderTable, ::testing::ValuesIn(kReaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every way of cutting two lines into two reads gives the same two lines.
TEST(LineReader, EverySplitOfTwoLinesGivesTheSameLines)
{
    for (size_t cut = 1; cut < kTwo.size(); ++cut) {
        ScriptedTransport source({Bytes(kTwo.substr(0, cut)), kNothing, Bytes(kTwo.substr(cut))});
        LineReader reader;
        EXPECT_EQ(Answers(reader, source),
                  (std::vector<std::string>{"+OK one\r\n", "+OK two\r\n", "(wait)"}))
            << "cut after " << cut;
    }
}

// A burst of lines costs one read, not one (or two) for each line.
TEST(LineReader, BurstIsReadInOneCall)
{
    ScriptedTransport source({Bytes(ManyLines(500))});
    LineReader reader;
    const std::vector<std::string> got = Answers(reader, source);
    EXPECT_EQ(got.size(), 501u);
    EXPECT_LE(source.receives, 3);
}

// A read that may sleep in the socket is the first of a call only: a server dripping a
// line a byte at a time must not hold the caller one slice for every byte, past the time
// the caller has given itself.
TEST(LineReader, OnlyTheFirstReadOfACallMaySleep)
{
    const std::string text = "+OK a line that comes a byte at a time\r\n";
    std::vector<Arrival> drip;
    for (char c : text) drip.push_back(Bytes(std::string(1, c)));
    drip.insert(drip.end() - 5, kNothing);  // a pause before the last five bytes
    ScriptedTransport source(drip);
    LineReader reader;
    std::string line;
    int error = 0;
    EXPECT_EQ(reader.Next(source, line, error, true), LineReader::Got::WouldBlock);
    EXPECT_EQ(source.sleepingReceives, 1);
    EXPECT_GT(source.receives, 30);
    EXPECT_EQ(reader.Next(source, line, error, true), LineReader::Got::Line);
    EXPECT_EQ(line, text);
    EXPECT_EQ(source.sleepingReceives, 2);
    EXPECT_EQ(reader.Next(source, line, error), LineReader::Got::WouldBlock);
    EXPECT_EQ(source.sleepingReceives, 2);  // asked not to sleep
}

// What the connection's waits and its idle watch ask of the reader.
TEST(LineReader, HoldsAndReadyTellPartsFromLinesAndClearForgetsTheClose)
{
    ScriptedTransport source({Bytes("+OK a\r\n+OK b"), kClose});
    LineReader reader;
    EXPECT_FALSE(reader.Holds());
    EXPECT_EQ(reader.Fill(source).value, 12);
    EXPECT_TRUE(reader.Holds());
    EXPECT_TRUE(reader.Ready());  // a whole line is held
    std::string line;
    int error = 0;
    ASSERT_EQ(reader.Next(source, line, error), LineReader::Got::Line);
    EXPECT_TRUE(reader.Holds());   // "+OK b": waiting bytes
    EXPECT_FALSE(reader.Ready());  // but no line yet
    EXPECT_EQ(reader.Fill(source).value, 0);
    EXPECT_TRUE(reader.Ready());  // the close is news
    reader.Drop();
    EXPECT_FALSE(reader.Holds());
    EXPECT_EQ(reader.Next(source, line, error), LineReader::Got::Closed);  // a close stays seen
    reader.Clear();
    EXPECT_FALSE(reader.Ready());
}

}  // namespace
